
// A photo request from the device's scenario: ask the picker module for one
// photo and log how the promise settled.
vrax.on("devicePhotoRequest", body => {
    vrax.modules.VraxImagePicker.launchImageLibrary(body.options)
        .then(result => vrax.log("photo result", result))
        .catch(error => vrax.log("photo error", { code: error.code, message: error.message }));
});
