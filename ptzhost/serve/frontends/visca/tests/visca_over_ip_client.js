// Drives a VISCA camera through the npm package visca-over-ip, one command
// after the other, and prints what the camera answered to each:
//   node visca_over_ip_client.js MODULE_DIR PORT
'use strict';
const { ViscaCamera, ViscaCommand } = require(process.argv[2]);
const camera = new ViscaCamera('127.0.0.1', Number(process.argv[3]));

let current = null;
camera.on('error', (error) => {
    // Errors the package cannot tie to a socket come here.
    if (current) current(`error ${error[0].message}`);
});

function send(name, command) {
    return new Promise((resolve) => {
        const timer = setTimeout(() => finish('no answer within 3 s'), 3000);
        function finish(what) {
            clearTimeout(timer);
            current = null;
            console.log(`${name}: ${what}`);
            resolve();
        }
        current = finish;
        command.on('ack', () => console.log(`${name}: ack`));
        command.on('complete', () => finish('complete'));
        command.on('error', (error) => finish(`error ${error[0].message}`));
        camera.sendCommand(command);
    });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
    // The package sends on its UDP socket before that socket is connected
    // unless one waits for it (its 'connected' event comes at once).
    await new Promise((resolve) => camera.client.once('connect', resolve));
    await send('pan right', ViscaCommand.cameraPanTilt(0x18, 0));
    await pause(100);
    await send('stop', ViscaCommand.cameraPanTilt(0, 0));
    // The package counts tilt upward as negative.
    await send('tilt up', ViscaCommand.cameraPanTilt(0, -0x17));
    await pause(100);
    await send('stop', ViscaCommand.cameraPanTilt(0, 0));
    await send('recall 4', ViscaCommand.cameraPresetRecall(4));
    await send('home', ViscaCommand.cameraPanTiltHome());
    await send('power', ViscaCommand.cameraPower(true));
    process.exit(0);
})();
