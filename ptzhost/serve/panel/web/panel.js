// The web panel of ptzhost serve. Everything it does goes through the JSON
// API under /api/. A held button is a motion under a lease: while anything
// is held the page renews it every 200 ms, and the server stops the camera
// when the renewals stop (tab closed, network lost).
"use strict";

const RENEW_MS = 200;
const LOG_POLL_MS = 300;
const LOG_LINES = 200;
const PANEL_SCALE = 1.5;
const ARROW_KEYS = { ArrowUp: "NORTH", ArrowDown: "SOUTH", ArrowLeft: "WEST", ArrowRight: "EAST" };
const ICON_TEXT = { AR1N: "\u25B2", AR1S: "\u25BC", AR1W: "\u25C0", AR1E: "\u25B6" };

const clientId = Array.from(crypto.getRandomValues(new Uint8Array(12)),
                            (b) => b.toString(16).padStart(2, "0")).join("");
let cameras = [];
let framesSeen = 0;
const holds = new Map();  // key -> { release: function }
let renewTimer = null;

function $(id) { return document.getElementById(id); }
function camera() { return $("camera").value; }

function setStatus(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.className = isError ? "error" : "";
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

async function act(action) {
  try {
    await api("/api/action", { client: clientId, camera: camera(), action });
    setStatus(camera() + ": " + action, false);
  } catch (error) {
    setStatus(action + ": " + error.message, true);
  }
}

function renewHolds() {
  if (holds.size === 0) {
    clearInterval(renewTimer);
    renewTimer = null;
    return;
  }
  api("/api/renew", { client: clientId }).catch((error) => setStatus(error.message, true));
}

// A press-and-hold: start now, end on up, cancel, leaving the button or the
// page losing focus, whichever comes first.
function hold(key, element, start, release) {
  if (holds.has(key)) return;
  holds.set(key, { release, element });
  if (element) element.classList.add("held");
  act(start);
  if (renewTimer === null) renewTimer = setInterval(renewHolds, RENEW_MS);
}

function letGo(key) {
  const held = holds.get(key);
  if (!held) return;
  holds.delete(key);
  if (held.element) held.element.classList.remove("held");
  act(held.release);
}

function letGoOfAll() {
  for (const key of Array.from(holds.keys())) letGo(key);
}

function bindHold(button, key, start, release) {
  button.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    hold(key, button, start, release);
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
    bindHold(button, "panel " + element.id, "press " + element.id, "release " + element.id);
    area.appendChild(button);
  }
  area.style.height = height + "px";
}

function buildPresets() {
  const list = $("named-presets");
  list.replaceChildren();
  const chosen = cameras.find((c) => c.name === camera());
  for (const preset of chosen ? chosen.presets : []) {
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.presetName = preset.name;
    button.textContent = preset.name + " (" + preset.number + ")";
    button.addEventListener("click", () => act("exec preset1 " + preset.name));
    list.appendChild(button);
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

function addButton(parent, text, dataset) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  Object.assign(button.dataset, dataset);
  parent.appendChild(button);
  return button;
}

function title(name) {
  return name.replace(/^./, (c) => c.toUpperCase()).replace(/-(.)/, (_, c) => " " + c.toUpperCase())
             .replace(/(\D)(\d)$/, "$1 $2");
}

// The commands the server names (the frame catalogue's, by name) become the
// preset, lens and switch controls; the preset range is the driver's.
function buildCommands(commands, presetRange) {
  const range = /^(\d+)-(\d+)$/.exec(presetRange || "");
  if (range) {
    $("preset-number").min = range[1];
    $("preset-number").max = range[2];
  }
  const presets = $("preset-commands");
  const lenses = $("lens-controls");
  const switches = $("switch-controls");
  presets.replaceChildren();
  lenses.replaceChildren();
  switches.replaceChildren();
  for (const command of commands) {
    if (command.argument === "number" && /^preset/.test(command.name)) {
      addButton(presets, title(command.name), { preset: command.name }).addEventListener("click", () => {
        const number = parseInt($("preset-number").value, 10);
        act("exec " + command.name + " " + (Number.isFinite(number) ? number : 0));
      });
    } else if (command.argument === "number" && LENS_DEMAND[command.name]) {
      const row = controlRow(title(command.name));
      for (const sign of [-1, 1]) {
        const value = String(sign * LENS_DEMAND[command.name]);
        const button = addButton(row, sign < 0 ? "\u2212" : "+", { hold: command.name, value });
        bindHold(button, "lens " + command.name + value, "exec " + command.name + " " + value,
                 "exec " + command.name + " 0");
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

function bindFixedControls() {
  $("camera").addEventListener("change", () => { letGoOfAll(); buildPresets(); });
  document.addEventListener("keydown", (event) => {
    const id = ARROW_KEYS[event.key];
    if (!id || event.target.tagName === "INPUT" || event.target.tagName === "SELECT") return;
    event.preventDefault();
    if (event.repeat) return;
    const button = document.querySelector('#panel [data-element-id="' + id + '"]');
    if (button) hold("panel " + id, button, "press " + id, "release " + id);
  });
  document.addEventListener("keyup", (event) => {
    const id = ARROW_KEYS[event.key];
    if (id) letGo("panel " + id);
  });
  window.addEventListener("blur", letGoOfAll);
  document.addEventListener("visibilitychange", () => { if (document.hidden) letGoOfAll(); });
  window.addEventListener("pagehide", () => {
    if (holds.size > 0)
      navigator.sendBeacon?.("/api/stop", new Blob([JSON.stringify({ client: clientId })],
                                                   { type: "application/json" }));
  });
}

async function pollFrames() {
  try {
    const data = await api("/api/frames?after=" + framesSeen);
    const log = $("log");
    for (const frame of data.frames) {
      const item = document.createElement("li");
      item.value = frame.n;
      item.textContent = frame.camera + "  " + frame.hex + "  " + frame.words;
      log.appendChild(item);
      framesSeen = Math.max(framesSeen, frame.n);
    }
    while (log.children.length > LOG_LINES) log.firstChild.remove();
    if (data.frames.length) log.scrollTop = log.scrollHeight;
    if (data.next < framesSeen) framesSeen = data.next;
  } catch (error) {
    setStatus("frames: " + error.message, true);
  }
  setTimeout(pollFrames, LOG_POLL_MS);
}

async function load() {
  let data;
  try {
    data = await api("/api/cameras");
  } catch (error) {
    if (error.status === 401) {
      $("login").hidden = false;
      $("controls").hidden = true;
      $("token").focus();
      return;
    }
    setStatus("cannot reach the server: " + error.message, true);
    return;
  }
  $("login").hidden = true;
  $("controls").hidden = false;
  cameras = data.cameras;
  const select = $("camera");
  select.replaceChildren();
  for (const c of cameras) {
    const option = document.createElement("option");
    option.value = c.name;
    option.textContent = c.name + " (address " + c.address + ")";
    select.appendChild(option);
  }
  buildPanel(data.panel);
  buildCommands(data.commands || [], data.presetRange);
  buildPresets();
  setStatus("ready", false);
  pollFrames();
}

$("login").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await api("/api/login", { token: $("token").value });
    $("token").value = "";
    $("login-error").textContent = "";
    load();
  } catch (error) {
    $("login-error").textContent = "wrong token";
  }
});

bindFixedControls();
load();
