// A page the window must never show. Should it be shown anyway, it says so through the one road
// out that the test can see: it asks the program to open its own folder.
'use strict';
if (typeof QWebChannel === 'function' && typeof qt !== 'undefined') {
  new QWebChannel(qt.webChannelTransport, (channel) => {
    const here = decodeURIComponent(new URL('.', location.href).pathname);
    channel.objects.korvane.call(1, 'open_folder', JSON.stringify([here]));
  });
}
