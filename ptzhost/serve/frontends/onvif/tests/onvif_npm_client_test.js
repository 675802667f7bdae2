// The npm package onvif (its Cam client), which none of us wrote, drives
// ptzhost serve on the dry line over loopback: connect with a user,
// profiles, stream address, continuous move and stop, status, presets,
// relative move, a wrong password, and a client that goes quiet mid-move
// (its Timeout stops the camera). The frames are read off serve's
// standard output.
//   node onvif_npm_client_test.js PTZHOST NPM_CACHE_DIR
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [ptzhost, cacheDir] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!ptzhost || !cacheDir) {
  console.error('usage: onvif_npm_client_test.js PTZHOST NPM_CACHE_DIR');
  process.exit(2);
}

// The package, once, into the build folder.
const onvifVersion = '0.8.5';
const moduleDir = path.join(cacheDir, 'node_modules', 'onvif');
if (!fs.existsSync(path.join(moduleDir, 'package.json'))) {
  fs.mkdirSync(cacheDir, { recursive: true });
  const npm = spawnSync('npm', ['install', '--no-audit', '--no-fund', '--prefix', cacheDir, 'onvif@' + onvifVersion],
    { encoding: 'utf8', timeout: 180000 });
  if (npm.status !== 0 || !fs.existsSync(path.join(moduleDir, 'package.json'))) {
    console.log('SKIP: npm could not install onvif@' + onvifVersion + ': ' +
      ((npm.error && npm.error.message) || npm.stderr || '').trim().split('\n').slice(-3).join(' / '));
    process.exit(77);
  }
}
const { Cam } = require(moduleDir);

// What serve refuses before it opens the line: exit 2 and the reason.
function refusals(dir) {
  const open = path.join(dir, 'open-users');
  fs.writeFileSync(open, 'recorder:s3cret\n');
  fs.chmodSync(open, 0o644);
  const cases = [
    { args: ['--onvif', '0.0.0.0:0'], says: 'serve: --onvif on 0.0.0.0 beyond loopback needs --onvif-users FILE' },
    { args: ['--onvif', '127.0.0.1:0', '--onvif-users', open],
      says: open + ': the users file is open to its group or to others (mode 0644); chmod 600 ' + open },
    { args: ['--onvif-users', open], says: 'serve: --onvif-users needs --onvif HOST:PORT' },
    { args: ['--onvif', 'nowhere'], says: '--onvif' },
  ];
  for (const c of cases) {
    const run = spawnSync(ptzhost, ['serve', '--line', '-', '--camera', 'lobby=3', '--listen', '127.0.0.1:0', ...c.args],
      { encoding: 'utf8', timeout: 10000 });
    check(run.status === 2 && run.stderr.includes(c.says) && !run.stderr.includes('s3cret'),
      c.args.join(' ') + ': exit 2, ' + JSON.stringify(run.stderr.trim()));
  }
}

// Frames at address 3, as the camera reads them.
const kPanEastFastest = 'B1 01 03 83 45 00 16';  // pan EAST, speed 0x16
const kPanStop = 'B1 01 03 82 45 02';            // pan stop
const kTiltSouthSecond = 'B1 01 03 83 45 04 18';  // tilt SOUTH, speed 0x18
const kTiltStop = 'B1 01 03 82 45 05';            // tilt stop
const kPreset2Number5 = 'B1 01 03 83 45 28 05';   // preset 2 (store), number 5
const kPreset1Number5 = 'B1 01 03 83 42 00 05';   // preset 1 (recall), number 5
const kPanWestSecond = 'B1 01 03 83 45 01 12';    // pan WEST, speed 0x12

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) { passed++; console.log('ok: ' + what); } else { failed++; console.log('FAILED: ' + what); }
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'onvif-npm-'));
const users = path.join(dir, 'users');
fs.writeFileSync(users, 'recorder:s3cret:word\n', { mode: 0o600 });
fs.chmodSync(users, 0o600);
const config = path.join(dir, 'site.toml');
fs.writeFileSync(config, '[[camera]]\nname = "lobby"\naddress = 3\nstream = "rtsp://127.0.0.1:8554/lobby"\n' +
  'snapshot = "http://127.0.0.1:8080/lobby.jpg"\npresets = { door = 5 }\n');

refusals(dir);

const serve = spawn(ptzhost, ['serve', '--line', '-', '--config', config, '--listen', '127.0.0.1:0',
  '--onvif', '127.0.0.1:0', '--onvif-users', users], { stdio: ['ignore', 'pipe', 'pipe'] });
let out = '', err = '';
serve.stdout.on('data', (d) => { out += d; });
serve.stderr.on('data', (d) => { err += d; });
const watchdog = setTimeout(() => { console.log('FAILED: the run took over 120 s\n' + err); finish(1); }, 120000);

function finish(status) {
  clearTimeout(watchdog);
  if (serve.exitCode === null) serve.kill('SIGTERM');
  fs.rmSync(dir, { recursive: true, force: true });
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(status || (failed ? 1 : 0));
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(what, test, ms = 5000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (test()) return true;
    await sleep(20);
  }
  return false;
}
// The frames printed since a mark, as their hex.
const framesSince = (mark) => out.slice(mark).split('\n').filter((l) => /^B1 /.test(l)).map((l) => l.split('  ')[0]);
const call = (cam, method, ...args) => new Promise((resolve) => {
  cam[method](...args, (error, result) => resolve({ error, result }));
});

async function connect(password, useWSSecurity = true) {
  const cam = new Cam({ hostname: '127.0.0.1', port, username: 'recorder', password, autoconnect: false, timeout: 5000,
    useWSSecurity });
  return new Promise((resolve) => cam.connect((error) => resolve({ cam, error })));
}

let port = 0;
(async () => {
  if (!(await waitFor('start', () => /serve: onvif on http:\/\/127\.0\.0\.1:(\d+)\//.test(err)))) {
    console.log('FAILED: serve did not start\n' + err);
    return finish(1);
  }
  port = Number(/serve: onvif on http:\/\/127\.0\.0\.1:(\d+)\//.exec(err)[1]);

  const wrong = await connect('not-it');
  check(wrong.error && /not authorized/i.test(String(wrong.error.message)), 'a wrong password is refused: ' +
    (wrong.error && wrong.error.message));

  const { cam, error } = await connect('s3cret:word');
  check(!error, 'connects with the user' + (error ? ': ' + error.message : ''));
  if (error) return finish(1);

  const profiles = await call(cam, 'getProfiles');
  check(!profiles.error && profiles.result.length === 1 && profiles.result[0].$.token === 'lobby',
    'one profile, lobby');
  check(profiles.result && profiles.result[0].videoEncoderConfiguration.encoding === 'H264', 'an H.264 encoder');
  check(cam.activeSource && cam.activeSource.profileToken === 'lobby', 'lobby is the active source');
  const info = await call(cam, 'getDeviceInformation');
  check(!info.error && info.result.manufacturer === 'ptzhost', 'the maker is ptzhost');
  const uri = await call(cam, 'getStreamUri', { protocol: 'RTSP' });
  check(!uri.error && uri.result.uri === 'rtsp://127.0.0.1:8554/lobby', 'the stream address from the file');

  // Continuous move, then stop.
  let mark = out.length;
  let reply = await call(cam, 'continuousMove', { x: 1, y: 0, zoom: 0, timeout: 30000 });
  check(!reply.error, 'continuousMove x 1 is answered');
  check(await waitFor('pan', () => framesSince(mark).includes(kPanEastFastest)), 'x 1: pan EAST at the fastest');
  let status = await call(cam, 'getStatus', {});
  check(!status.error && status.result.moveStatus.panTilt === 'MOVING' && status.result.moveStatus.zoom === 'IDLE',
    'getStatus: pan/tilt moving, zoom idle');
  reply = await call(cam, 'stop', {});
  check(!reply.error, 'stop is answered');
  check(await waitFor('stop', () => framesSince(mark).includes(kPanStop)), 'stop: pan stop');
  status = await call(cam, 'getStatus', {});
  check(!status.error && status.result.moveStatus.panTilt === 'IDLE', 'getStatus: idle after stop');

  // Tilt down at a middle speed.
  mark = out.length;
  await call(cam, 'continuousMove', { x: 0, y: -0.25, timeout: 30000 });
  check(await waitFor('tilt', () => framesSince(mark).includes(kTiltSouthSecond)), 'y -0.25: tilt SOUTH at 0x18');
  await call(cam, 'stop', {});
  check(await waitFor('tilt stop', () => framesSince(mark).includes(kTiltStop)), 'stop: tilt stop');

  // A velocity out of range changes nothing.
  mark = out.length;
  reply = await call(cam, 'continuousMove', { x: 1.5, y: 0 });
  check(reply.error && /outside/.test(reply.error.message), 'x 1.5 is refused with a fault');
  await sleep(200);
  check(framesSince(mark).length === 0, 'and sends nothing');

  // Presets.
  let presets = await call(cam, 'getPresets', {});
  check(!presets.error && String(presets.result.door) === '5', 'getPresets: door is 5, from the file');
  mark = out.length;
  reply = await call(cam, 'setPreset', { presetName: 'gate', presetToken: '5' });
  check(!reply.error, 'setPreset 5 as gate');
  check(await waitFor('store', () => framesSince(mark).includes(kPreset2Number5)), 'setPreset: the store frame');
  mark = out.length;
  reply = await call(cam, 'gotoPreset', { preset: '5' });
  check(!reply.error, 'gotoPreset 5');
  check(await waitFor('recall', () => framesSince(mark).includes(kPreset1Number5)), 'gotoPreset: the recall frame');
  presets = await call(cam, 'getPresets', {});
  check(!presets.error && String(presets.result.gate) === '5' && presets.result.door === undefined, 'getPresets: 5 is gate');
  mark = out.length;
  reply = await call(cam, 'removePreset', { presetToken: '5' });
  check(!reply.error, 'removePreset 5');
  presets = await call(cam, 'getPresets', {});
  check(!presets.error && Object.keys(presets.result).length === 0, 'getPresets: none left');
  await sleep(100);
  check(framesSince(mark).length === 0, 'removePreset sends nothing');

  // Relative move: a drive for a time, then the stop.
  mark = out.length;
  reply = await call(cam, 'relativeMove', { x: -0.1, y: 0, speed: { x: 0.2, y: 0.2 } });
  check(!reply.error, 'relativeMove x -0.1 at 0.2 is answered');
  check(await waitFor('relative', () => framesSince(mark).includes(kPanWestSecond)), 'relativeMove: pan WEST at 0x12');
  check(await waitFor('relative stop', () => framesSince(mark).includes(kPanStop), 3000), 'relativeMove: then pan stop');

  // HTTP Digest instead of the UsernameToken.
  const byDigest = await connect('s3cret:word', false);
  check(!byDigest.error, 'connects with HTTP Digest' + (byDigest.error ? ': ' + byDigest.error.message : ''));
  if (!byDigest.error) {
    mark = out.length;
    reply = await call(byDigest.cam, 'continuousMove', { x: 1, y: 0, timeout: 30000 });
    check(!reply.error, 'continuousMove over HTTP Digest is answered');
    reply = await call(byDigest.cam, 'stop', {});
    check(!reply.error && await waitFor('stop', () => framesSince(mark).includes(kPanStop)),
      'and its stop goes out');
  }
  const wrongDigest = await connect('not-it', false);
  check(wrongDigest.error && /401/.test(String(wrongDigest.error.message)), 'a wrong password over HTTP Digest is refused: ' +
    (wrongDigest.error && wrongDigest.error.message));

  // A flood of moves builds no backlog: the latest wins, and the stop
  // after it is on the wire at once.
  mark = out.length;
  // In waves of 40, under serve's limit of 64 connections (this client
  // opens one per request).
  const floodReplies = [];
  for (let wave = 0; wave < 5; wave++) {
    const flood = [];
    for (let i = 0; i < 40; i++) flood.push(call(cam, 'continuousMove', { x: (i % 2 ? 1 : -1), y: 0, timeout: 30000 }));
    floodReplies.push(...(await Promise.all(flood)));
  }
  const floodErrors = floodReplies.filter((r) => r.error);
  check(floodErrors.length === 0, '200 moves in waves of 40 are all answered' +
    (floodErrors.length ? ': ' + floodErrors.length + ' not, ' + floodErrors[0].error.message : ''));
  const floodFrames = framesSince(mark).length;
  const stopAsked = Date.now();
  await call(cam, 'stop', {});
  check(await waitFor('flood stop', () => framesSince(mark).includes(kPanStop), 2000),
    'the stop after them goes out within 2 s (' + (Date.now() - stopAsked) + ' ms, ' + floodFrames + ' frames for 200 moves)');

  // A client that goes quiet mid-move: its Timeout stops the camera.
  mark = out.length;
  const errMark = err.length;
  await call(cam, 'continuousMove', { x: 1, y: 0, timeout: 1000 });
  check(await waitFor('pan', () => framesSince(mark).includes(kPanEastFastest)), 'a 1 s move starts');
  check(await waitFor('lapse', () => framesSince(mark).includes(kPanStop), 4000), 'its Timeout stops it');
  check(/ran out: stopping lobby/.test(err.slice(errMark)), 'and serve says so: ' + err.slice(errMark).trim());

  // A move left going when serve is ended stops with it.
  mark = out.length;
  await call(cam, 'continuousMove', { x: 1, y: 0, timeout: 30000 });
  await waitFor('pan', () => framesSince(mark).includes(kPanEastFastest));
  serve.kill('SIGTERM');
  await waitFor('exit', () => serve.exitCode !== null);
  check(framesSince(mark).includes(kPanStop), 'SIGTERM: the pan stop goes out before serve ends');
  check(serve.exitCode === 0, 'serve ends with status 0');
  finish(0);
})().catch((e) => { console.log('FAILED: ' + e.stack); finish(1); });
