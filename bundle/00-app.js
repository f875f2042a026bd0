// The app's script side. It runs once, on the script thread, when the app launches.
console.log("VRAX bundle loaded");

// The root component every window's root view runs.
vrax.registerComponent("VRAX", (props, root) => {
    vrax.log("VRAX started", { tag: root.tag, props });
});
