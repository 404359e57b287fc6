// Reports a Google Slides presentation to Cadenzo through the native-messaging host, the way
// the real extension does, and reports once more when the application's answer arrives.
const port = chrome.runtime.connectNative("com.quorvandel.cadenzo");
let answered = false;

port.onMessage.addListener((message) => {
    if (message.type === "ack" && !answered) {
        answered = true;
        port.postMessage({
            type: "state", presentationId: "bridge-test-deck", title: "Bridge test", mode: "present",
            slideIndex: 2, slideId: "p2", extensionVersion: "1.0", readerVersion: 1,
            notes: "answer from " + message.app,
        });
    }
});

port.postMessage({
    type: "state", presentationId: "bridge-test-deck", title: "Bridge test", mode: "present",
    slideIndex: 1, slideId: "p1", extensionVersion: "1.0", readerVersion: 1, notes: "first slide",
});
