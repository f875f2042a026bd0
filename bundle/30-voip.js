// VoIP pushes and calls: sets up the call reporter, listens for the push
// relay's token and push events and the call reporter's displayed-call event,
// and reports every pushed call handled so that its push is finished.
(function () {
    const relay = vrax.modules.VoipPushRelay;
    const reporter = vrax.modules.CallReporter;

    reporter.setUp({ appName: "VRAX", supportsVideo: true })
        .then(() => vrax.log("call reporter set up"))
        .catch(error => vrax.log("call reporter set-up failed", { code: error.code, message: error.message }));

    function onToken(token) {
        vrax.log("voip token", { token });
    }
    function onPush(payload) {
        vrax.log("voip push", payload);
        if (typeof payload.uuid === "string")
            relay.reportCallHandled(payload.uuid);
    }
    const handlers = { voipToken: onToken, voipPush: onPush };

    // What arrived before these listeners, in order.
    vrax.on("voipPendingEvents", events => {
        for (const event of events) {
            const handler = handlers[event.name];
            if (handler)
                handler(event.data);
        }
    });
    vrax.on("voipToken", onToken);
    vrax.on("voipPush", onPush);
    vrax.on("callDisplayed", call => vrax.log("call displayed", call));

    relay.getToken().then(token => vrax.log("voip token at start", { token }));
})();
