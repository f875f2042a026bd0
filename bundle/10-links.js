// Deep links: every "url" event is logged, and the URL that launched the app
// is asked for once.
vrax.on("url", (event) => vrax.log("url", { url: event.url }));
vrax.modules.DeepLinks.launchURL().then((url) => vrax.log("launch url", { url }));
