// The web panel of ptzhost serve. The page holds one WebSocket
// (/api/socket) for everything it does and hears: its actions and their
// replies, the renewals of its holds, the frames of the line, the line lost
// and back, and the motions another operator took over or stopped. A held
// button is a motion under a lease: while anything is held the page renews
// it every 200 ms, and the server stops the camera as soon as the socket
// closes (tab closed), or when the renewals stop (network lost).
"use strict";

const RENEW_MS = 200;
const RECONNECT_MS = 1000;
const LOG_LINES = 200;
const PANEL_SCALE = 1.5;
const ARROW_KEYS = { ArrowUp: "NORTH", ArrowDown: "SOUTH", ArrowLeft: "WEST", ArrowRight: "EAST" };
const ZOOM_KEYS = { "+": "in", "=": "in", "-": "out", "_": "out" };
const ICON_TEXT = { AR1N: "\u25B2", AR1S: "\u25BC", AR1W: "\u25C0", AR1E: "\u25B6" };
// What each arrow and zoom button adds to the pan, tilt and zoom demand.
const DIRECTIONS = {
  NORTH: [0, 1, 0], SOUTH: [0, -1, 0], WEST: [-1, 0, 0], EAST: [1, 0, 0],
  "zoom in": [0, 0, 1], "zoom out": [0, 0, -1],
};

let cameras = [];
let presetCommands = {};
let presetRange = [1, 99];
let speeds = { pan: [500, 2000, 4500, 8000], tilt: [312, 1250, 2812, 5000], zoom: [400, 800, 1200, 2400] };
let socket = null;
let socketOpen = false;
let reconnectTimer = null;
let nextId = 1;
const pending = new Map();  // id -> what was asked, for its error
let framesSeen = 0;
// key -> { element, release (an action), direction ([p, t, z]) or motion ("lens-a") }
const holds = new Map();
let sentDemand = "0 0 0";
let renewTimer = null;

function $(id) { return document.getElementById(id); }
function camera() { return $("camera").value; }

// One short line, replaced by the next; it never moves the controls.
function setStatus(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.title = text;
  status.className = isError ? "error" : "";
}

function showBanner(text) {
  $("banner").textContent = text;
  $("banner").hidden = !text;
}

function clock(iso) {
  const at = iso ? new Date(iso) : new Date();
  const two = (n) => String(n).padStart(2, "0");
  return two(at.getHours()) + ":" + two(at.getMinutes()) + ":" + two(at.getSeconds());
}

function logLine(text, marked) {
  const log = $("log");
  const item = document.createElement("li");
  item.textContent = text;
  if (marked) item.className = "mark";
  log.appendChild(item);
  while (log.children.length > LOG_LINES) log.firstChild.remove();
  log.scrollTop = log.scrollHeight;
}

function logFrame(frame) {
  if (frame.n <= framesSeen) return;
  framesSeen = frame.n;
  logLine(frame.camera + "  " + frame.hex + "  " + frame.words, false);
}

async function api(path, body) {
  const options = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  };
  const response = await fetch(path, options);
  const data = await response.json().catch(() => ({}));
  if (!response.ok) {
    const error = new Error(data.error || response.statusText);
    error.status = response.status;
    throw error;
  }
  return data;
}

function send(message) {
  if (!socketOpen) {
    setStatus("not connected to the server", true);
    return false;
  }
  socket.send(JSON.stringify(message));
  return true;
}

function act(action) {
  const id = nextId++;
  if (send({ type: "act", id, camera: camera(), action })) pending.set(id, action);
}

// The pan, tilt and zoom demand of what is held now, at the chosen speed.
function demand() {
  const sum = [0, 0, 0];
  for (const held of holds.values()) {
    if (!held.direction) continue;
    for (let i = 0; i < 3; ++i) sum[i] += held.direction[i];
  }
  const speed = parseInt($("speed").value, 10) - 1;
  const tables = [speeds.pan, speeds.tilt, speeds.zoom];
  return sum.map((v, i) => Math.sign(v) * tables[i][speed]).join(" ");
}

function drive() {
  const now = demand();
  if (now === sentDemand) return;
  sentDemand = now;
  act("move " + now);
}

function renewHolds() {
  if (holds.size === 0) {
    clearInterval(renewTimer);
    renewTimer = null;
    return;
  }
  send({ type: "renew" });
}

// A press-and-hold: start now, end on up, cancel, leaving the button or the
// page losing focus, whichever comes first.
function hold(key, element, what) {
  if (holds.has(key)) return;
  holds.set(key, Object.assign({ element }, what));
  if (element) element.classList.add("held");
  if (what.direction) {
    drive();
  } else {
    act(what.start);
  }
  if (renewTimer === null) renewTimer = setInterval(renewHolds, RENEW_MS);
}

function letGo(key) {
  const held = holds.get(key);
  if (!held) return;
  holds.delete(key);
  if (held.element) held.element.classList.remove("held");
  if (held.direction) {
    drive();
  } else {
    act(held.release);
  }
}

function letGoOfAll() {
  for (const key of Array.from(holds.keys())) letGo(key);
}

// The server has already stopped (or will stop) these motions, or another
// operator owns them now: the buttons are released without a word to the
// server, which would otherwise stop the new owner.
function forget(which) {
  for (const [key, held] of Array.from(holds.entries())) {
    const motion = held.direction ? "pan-tilt-zoom" : held.motion;
    if (which !== "all" && motion !== which) continue;
    holds.delete(key);
    if (held.element) held.element.classList.remove("held");
  }
  sentDemand = demand();
}

function bindHold(button, key, what) {
  button.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    hold(key, button, what);
  });
  for (const type of ["pointerup", "pointercancel", "pointerleave"])
    button.addEventListener(type, () => letGo(key));
  button.addEventListener("contextmenu", (event) => event.preventDefault());
}

function buildPanel(panel) {
  const area = $("panel");
  area.replaceChildren();
  const left = Math.min(...panel.map((e) => e.x), 0);
  const top = Math.min(...panel.map((e) => e.y), 0);
  let height = 0;
  for (const element of panel) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.elementId = element.id;
    button.title = element.label || element.id;
    button.textContent = ICON_TEXT[element.icon] || element.icon || element.id;
    if (!ICON_TEXT[element.icon]) button.classList.add("text");
    button.style.left = (element.x - left) * PANEL_SCALE + "px";
    button.style.top = (element.y - top) * PANEL_SCALE + "px";
    height = Math.max(height, (element.y - top) * PANEL_SCALE + 48);
    // The arrows drive at the chosen speed; other buttons are pressed.
    const what = DIRECTIONS[element.id]
      ? { direction: DIRECTIONS[element.id] }
      : { start: "press " + element.id, release: "release " + element.id };
    bindHold(button, "panel " + element.id, what);
    area.appendChild(button);
  }
  area.style.height = height + "px";
}

function addButton(parent, text, dataset) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  Object.assign(button.dataset, dataset);
  parent.appendChild(button);
  return button;
}

// The preset number typed, or null (and a word why) when it is not one.
function presetNumber() {
  const text = $("preset-number").value.trim();
  if (text === "") return null;  // an empty field sends nothing
  const number = Number(text);
  if (!Number.isInteger(number) || number < presetRange[0] || number > presetRange[1]) {
    setStatus("preset: a number from " + presetRange[0] + " to " + presetRange[1], true);
    return null;
  }
  return number;
}

// Recall and store as this camera does them, and its named presets.
function buildPresets() {
  const commands = presetCommands[camera()] || { recall: "preset1", store: "preset2" };
  const list = $("named-presets");
  list.replaceChildren();
  const chosen = cameras.find((c) => c.name === camera());
  for (const preset of chosen ? chosen.presets : []) {
    const button = addButton(list, preset.name + " (" + preset.number + ")", { presetName: preset.name });
    button.title = "Recall preset " + preset.number;
    button.addEventListener("click", () => act("exec " + commands.recall + " " + preset.name));
  }
  const buttons = $("preset-commands");
  buttons.replaceChildren();
  for (const [label, command] of [["Recall", commands.recall], ["Store", commands.store]]) {
    const button = addButton(buttons, label, { preset: command, presetOp: label.toLowerCase() });
    button.addEventListener("click", () => {
      const number = presetNumber();
      if (number !== null) act("exec " + command + " " + number);
    });
  }
}

// A lens drive at this demand while held, each way.
const LENS_DEMAND = { "lens-a": 1200, "lens-b": 1 };

function controlRow(title) {
  const row = document.createElement("div");
  row.className = "row";
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = title;
  row.appendChild(name);
  return row;
}

function title(name) {
  return name.replace(/^./, (c) => c.toUpperCase()).replace(/-(.)/, (_, c) => " " + c.toUpperCase())
             .replace(/(\D)(\d)$/, "$1 $2");
}

// The commands the server names (the frame catalogue's, by name) become the
// lens and switch controls; the preset range is the driver's.
function buildCommands(commands, range) {
  const found = /^(\d+)-(\d+)$/.exec(range || "");
  if (found) {
    presetRange = [parseInt(found[1], 10), parseInt(found[2], 10)];
    $("preset-number").min = found[1];
    $("preset-number").max = found[2];
  }
  const lenses = $("lens-controls");
  const switches = $("switch-controls");
  lenses.replaceChildren();
  switches.replaceChildren();
  for (const command of commands) {
    if (command.argument === "number" && LENS_DEMAND[command.name]) {
      const row = controlRow(title(command.name));
      for (const sign of [-1, 1]) {
        const value = String(sign * LENS_DEMAND[command.name]);
        const button = addButton(row, sign < 0 ? "\u2212" : "+", { hold: command.name, value });
        bindHold(button, "lens " + command.name + value, {
          motion: command.name, start: "exec " + command.name + " " + value, release: "exec " + command.name + " 0",
        });
      }
      lenses.appendChild(row);
    } else if (command.argument === "onoff") {
      const row = controlRow(title(command.name));
      for (const state of ["on", "off"]) {
        addButton(row, state === "on" ? "On" : "Off", { switch: command.name, state })
          .addEventListener("click", () => act("exec " + command.name + " " + state));
      }
      switches.appendChild(row);
    }
  }
}

function chooseCamera(name) {
  const select = $("camera");
  if (!cameras.some((c) => c.name === name)) return;
  if (select.value !== name) {
    letGoOfAll();
    select.value = name;
  }
  buildPresets();
  // A reload keeps the camera.
  const url = new URL(location.href);
  url.searchParams.set("camera", name);
  history.replaceState(null, "", url);
}

function typing(target) {
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA";
}

function bindFixedControls() {
  $("camera").addEventListener("change", () => {
    letGoOfAll();
    chooseCamera(camera());
    $("camera").blur();  // the arrow keys drive again at once
  });
  $("speed").addEventListener("change", () => { $("speed").blur(); drive(); });
  for (const button of document.querySelectorAll("[data-zoom]"))
    bindHold(button, "zoom " + button.dataset.zoom, { direction: DIRECTIONS["zoom " + button.dataset.zoom] });
  $("stop-all").addEventListener("click", stopAll);
  document.addEventListener("keydown", (event) => {
    if (typing(event.target) || event.ctrlKey || event.altKey || event.metaKey) return;
    const arrow = ARROW_KEYS[event.key];
    const zoom = ZOOM_KEYS[event.key];
    if (arrow || zoom) {
      // Also on a selector: the keys drive the camera, not the choice.
      event.preventDefault();
      if (event.repeat) return;
      if (arrow) {
        const button = document.querySelector('#panel [data-element-id="' + arrow + '"]');
        if (button) hold("panel " + arrow, button, { direction: DIRECTIONS[arrow] });
      } else {
        hold("zoom " + zoom, document.querySelector('[data-zoom="' + zoom + '"]'),
             { direction: DIRECTIONS["zoom " + zoom] });
      }
      return;
    }
    if (/^[1-9]$/.test(event.key) && cameras[parseInt(event.key, 10) - 1]) {
      event.preventDefault();
      chooseCamera(cameras[parseInt(event.key, 10) - 1].name);
    }
  });
  document.addEventListener("keyup", (event) => {
    const arrow = ARROW_KEYS[event.key];
    const zoom = ZOOM_KEYS[event.key];
    if (arrow) letGo("panel " + arrow);
    if (zoom) letGo("zoom " + zoom);
  });
  window.addEventListener("blur", letGoOfAll);
  document.addEventListener("visibilitychange", () => { if (document.hidden) letGoOfAll(); });
}

// Every camera, whoever moves it; over HTTP when the socket is down.
async function stopAll() {
  forget("all");
  if (socketOpen) {
    send({ type: "stop", id: nextId++, all: true });
    setStatus("stop all sent", false);
    return;
  }
  try {
    await api("/api/stop", { all: true });
    setStatus("stop all sent", false);
  } catch (error) {
    setStatus("stop all: " + error.message, true);
  }
}

function showLine(up, why, at) {
  if (up) {
    showBanner("");
  } else {
    forget("all");
    showBanner("Line lost at " + clock(at) + (why ? ": " + why : "") + ". Held buttons were let go.");
  }
}

function onMessage(message) {
  switch (message.type) {
  case "hello":
    if (message.status) showLine(message.status.line.up, message.status.line.why, message.status.line.since);
    break;
  case "reply": {
    const asked = pending.get(message.id);
    pending.delete(message.id);
    if (message.error) {
      setStatus((asked ? asked.split(" ")[0] + ": " : "") + message.error, true);
    } else if (asked) {
      setStatus(camera() + ": " + asked, false);
    }
    break;
  }
  case "frame": logFrame(message); break;
  case "line":
    logLine(clock(message.at) + "  line " + (message.up ? "back" : "lost" + (message.why ? ": " + message.why : "")),
            true);
    showLine(message.up, message.why, message.at);
    break;
  case "taken":
    forget(message.motion);
    setStatus(message.camera + ": another operator took " + message.motion + " over", true);
    break;
  case "stopped":
    forget(message.motion);
    setStatus(message.camera + ": " + message.motion + " stopped (" + message.why + ")", true);
    break;
  case "cameras": reloadCameras(message.what); break;
  case "stopping":
    forget("all");
    showBanner("The server is stopping (" + message.why + ").");
    break;
  }
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  socket = new WebSocket(scheme + location.host + "/api/socket");
  socket.addEventListener("open", () => {
    socketOpen = true;
    sentDemand = "0 0 0";
    setStatus("ready", false);
  });
  socket.addEventListener("message", (event) => {
    try {
      onMessage(JSON.parse(event.data));
    } catch (error) {
      setStatus("a message from the server could not be read", true);
    }
  });
  socket.addEventListener("close", () => {
    const wasOpen = socketOpen;
    socketOpen = false;
    socket = null;
    forget("all");
    if (wasOpen && $("banner").hidden) showBanner("No connection to the server; trying again.");
    // The server may have restarted: load again, which shows the login
    // form when the session has ended.
    if (reconnectTimer === null) reconnectTimer = setTimeout(() => { reconnectTimer = null; load(); }, RECONNECT_MS);
  });
}

// The camera list and its presets, keeping the camera chosen when it is
// still there.
function showCameras(data, wanted) {
  cameras = data.cameras;
  presetCommands = data.presetCommands || {};
  const select = $("camera");
  select.replaceChildren();
  cameras.forEach((c, i) => {
    const option = document.createElement("option");
    option.value = c.name;
    option.textContent = (i < 9 ? i + 1 + ": " : "") + c.name + " (address " + c.address + ")";
    select.appendChild(option);
  });
  if (cameras.some((c) => c.name === wanted)) select.value = wanted;
}

// The server reloaded its configuration: the list and presets again.
async function reloadCameras(what) {
  const before = camera();
  try {
    showCameras(await api("/api/cameras"), before);
  } catch (error) {
    setStatus("cameras: " + error.message, true);
    return;
  }
  if (camera() !== before) letGoOfAll();
  buildPresets();
  logLine("cameras changed: " + what, true);
}

async function load() {
  let data;
  try {
    data = await api("/api/cameras");
  } catch (error) {
    if (error.status === 401) {
      $("login").hidden = false;
      $("controls").hidden = true;
      showBanner("");
      $("token").focus();
      return;
    }
    showBanner("Cannot reach the server; trying again.");
    if (reconnectTimer === null) reconnectTimer = setTimeout(() => { reconnectTimer = null; load(); }, RECONNECT_MS);
    return;
  }
  $("login").hidden = true;
  $("controls").hidden = false;
  if ($("banner").textContent.startsWith("No connection") || $("banner").textContent.startsWith("Cannot reach"))
    showBanner("");
  if (data.speeds) speeds = data.speeds;
  showCameras(data, new URLSearchParams(location.search).get("camera") || $("camera").value);
  buildPanel(data.panel);
  buildCommands(data.commands || [], data.presetRange);
  buildPresets();
  try {
    const history = await api("/api/frames?after=" + framesSeen);
    for (const frame of history.frames) logFrame(frame);
  } catch (error) {
    // The log starts empty; the socket brings what comes next.
  }
  if (socket === null) connect();
}

$("login").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await api("/api/login", { token: $("token").value });
    $("token").value = "";
    $("login-error").textContent = "";
    load();
  } catch (error) {
    $("login-error").textContent = error.status === 401 ? "wrong token" : error.message;
  }
});

bindFixedControls();
load();
