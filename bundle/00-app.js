// The app's script side. It runs once, on the script thread, when the app launches.
console.log("VRAX bundle loaded");
