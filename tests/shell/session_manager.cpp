// A minimal X session manager (XSMP over ICE, through libSM), for the window's session-end test:
// how the end of a session reaches the program on a desktop, as WM_QUERYENDSESSION does on
// Windows. A test executable only.
//
//   korvane-test-session-manager
//
// Prints "SESSION_MANAGER=<address>" once it listens, then one line for each event: "registered"
// (a client is connected), "save-done" (the client has answered the request to save itself),
// "closed" (its connection is gone). Reads commands from standard input: "end" asks every client
// to save itself for the end of the session (a global save with shutdown, no interaction), the
// way a desktop's logout does; "die" then tells them to quit. Ends at the end of its input.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<SmsConn> clients;
std::vector<IceConn> connections;

void say(const char* event) {
  std::printf("%s\n", event);
  std::fflush(stdout);
}

Status register_client(SmsConn conn, SmPointer, char* previous_id) {
  std::free(previous_id);
  char* id = SmsGenerateClientID(conn);
  const Status ok = SmsRegisterClientReply(conn, id);
  std::free(id);
  clients.push_back(conn);
  say("registered");
  return ok;
}

void save_done(SmsConn, SmPointer, Bool) {
  say("save-done");
}

// The client says it goes; its connection is closed when it is gone (below).
void close_connection(SmsConn conn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  for (auto it = clients.begin(); it != clients.end(); ++it)
    if (*it == conn) {
      clients.erase(it);
      break;
    }
  SmsCleanUp(conn);
}

// What a client may send that needs no answer from this manager.
void set_properties(SmsConn, SmPointer, int count, SmProp** props) {
  for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
  std::free(props);
}
void delete_properties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}
void get_properties(SmsConn conn, SmPointer) {
  SmsReturnProperties(conn, 0, nullptr);
}
void interact_request(SmsConn conn, SmPointer, int) {
  SmsInteract(conn);
}
void interact_done(SmsConn, SmPointer, Bool) {}
void save_yourself_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void save_phase2_request(SmsConn conn, SmPointer) {
  SmsSaveYourselfPhase2(conn);
}

Status new_client(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  std::memset(callbacks, 0, sizeof *callbacks);
  callbacks->register_client.callback = register_client;
  callbacks->interact_request.callback = interact_request;
  callbacks->interact_done.callback = interact_done;
  callbacks->save_yourself_request.callback = save_yourself_request;
  callbacks->save_yourself_phase2_request.callback = save_phase2_request;
  callbacks->save_yourself_done.callback = save_done;
  callbacks->close_connection.callback = close_connection;
  callbacks->set_properties.callback = set_properties;
  callbacks->delete_properties.callback = delete_properties;
  callbacks->get_properties.callback = get_properties;
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  return 1;
}

// Connections from this machine are taken without an authentication cookie: the test's own
// program is the only client, and the address is in a folder of the test's.
Bool any_host(char*) {
  return True;
}

}  // namespace

// A client gone is told by its connection's end (below); libICE's own handler would exit.
void ignore_io_error(IceConn) {}

int main() {
  IceSetIOErrorHandler(ignore_io_error);
  char error[256] = "";
  if (!SmsInitialize(const_cast<char*>("korvane-test"), const_cast<char*>("1"), new_client, nullptr,
                     any_host, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], any_host);
  char* address = IceComposeNetworkIdList(count, listeners);
  std::printf("SESSION_MANAGER=%s\n", address);
  std::fflush(stdout);
  std::free(address);

  std::string command;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (int i = 0; i < count; ++i)
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      command.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = command.find('\n')) != std::string::npos;
           command.erase(0, nl + 1)) {
        const std::string line = command.substr(0, nl);
        for (SmsConn c : clients) {
          if (line == "end") SmsSaveYourself(c, SmSaveGlobal, True, SmInteractStyleNone, False);
          if (line == "die") SmsDie(c);
        }
      }
    }
    for (int i = 0; i < count; ++i) {
      if (fds[1 + static_cast<std::size_t>(i)].revents == 0) continue;
      IceAcceptStatus status;
      IceConn c = IceAcceptConnection(listeners[i], &status);
      if (c == nullptr) continue;
      // The connection is set up by messages of its own before it is any client's.
      IceConnectStatus state;
      while ((state = IceConnectionStatus(c)) == IceConnectPending)
        if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) break;
      if (state == IceConnectAccepted)
        connections.push_back(c);
      else
        IceCloseConnection(c);
    }
    const std::vector<IceConn> now = connections;
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (fds[1 + static_cast<std::size_t>(count) + k].revents == 0) continue;
      if (IceProcessMessages(now[k], nullptr, nullptr) == IceProcessMessagesIOError) {
        for (auto it = connections.begin(); it != connections.end(); ++it)
          if (*it == now[k]) {
            connections.erase(it);
            break;
          }
        IceSetShutdownNegotiation(now[k], False);
        IceCloseConnection(now[k]);
        say("closed");
      }
    }
  }
  IceFreeListenObjs(count, listeners);
  return 0;
}
