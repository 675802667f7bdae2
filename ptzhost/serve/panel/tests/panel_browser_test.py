#!/usr/bin/env python3
"""The web panel of ptzhost serve in a real headless chromium.

The server runs on a pseudo-terminal; the test reads the frames off the
line while chromium (driven by chromedriver through selenium) holds the
buttons. Everything talks over loopback only.

    panel_browser_test.py PTZHOST [--screenshot FILE]

Exit status 77 (skipped) only when chromium, chromedriver or selenium is
not installed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing"))
import ptzhost_testing as t  # noqa: E402
from ptzhost_testing import EMULATOR, check  # noqa: E402

SKIP = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed (scripts/install-deps serve)")
    sys.exit(SKIP)

PAN_EAST = bytes.fromhex("B1 01 03 83 45 00 16")
PAN_WEST = bytes.fromhex("B1 01 03 83 45 01 16")
PAN_STOP = bytes.fromhex("B1 01 03 82 45 02")
TILT_NORTH = bytes.fromhex("B1 01 03 83 45 03 1E")
TILT_STOP = bytes.fromhex("B1 01 03 82 45 05")
PRESET_DOOR = bytes.fromhex("B1 01 03 83 42 00 05")
LENS_A_POSITIVE = bytes.fromhex("B1 01 03 83 45 0A 02")
LENS_A_STOP = bytes.fromhex("B1 01 03 82 45 0B")
SWITCH_A = bytes.fromhex("B1 01 03 82 45 1F")
HALL_PRESET_2 = bytes.fromhex("B1 01 04 83 45 28 07")
PAN_EAST_SLOWEST = bytes.fromhex("B1 01 03 83 45 00 10")
ZOOM_POSITIVE = bytes.fromhex("B1 01 03 83 45 0C 03")
ZOOM_NEGATIVE = bytes.fromhex("B1 01 03 83 45 0D 03")
ZOOM_STOP = bytes.fromhex("B1 01 03 82 45 0E")
HALL_TILT_SOUTH = bytes.fromhex("B1 01 04 83 45 04 1E")
HALL_TILT_STOP = bytes.fromhex("B1 01 04 82 45 05")
PORCH_PRESET_GATE = bytes.fromhex("B1 01 05 83 42 00 07")

SITE = """[[camera]]
name = "lobby"
address = 3
presets = { door = 5, desk = 12 }

[[camera]]
name = "hall"
address = 4
"""

class Server:
    def __init__(self, ptzhost, line, config, extra=()):
        line_name = line if isinstance(line, str) else line.name
        self.process = subprocess.Popen(
            EMULATOR + [ptzhost, "serve", "--line", line_name, "--config", config, "--http", "0",
                        "--listen", "0", *extra],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.port = None
        self.control = None
        said = ""
        deadline = time.monotonic() + 10
        while (self.port is None or self.control is None) and time.monotonic() < deadline:
            text = self.process.stderr.readline()
            if not text:
                break
            said += text
            found = re.search(r"panel on http://127\.0\.0\.1:(\d+)/", text)
            if found:
                self.port = int(found.group(1))
            found = re.search(r"control on 127\.0\.0\.1:(\d+)", text)
            if found:
                self.control = int(found.group(1))
        if self.port is None or self.control is None:
            self.stop()
            raise RuntimeError("serve did not start: " + said)
        self.url = "http://127.0.0.1:%d/" % self.port
        # What serve says from now on, read as it comes.
        self.said = said
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for text in self.process.stderr:
            self.said += text

    def wait_for_said(self, pattern, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.said):
                return True
            time.sleep(0.02)
        return False

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1100,900"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def wait_for_button(browser, element_id):
    return WebDriverWait(browser, 10).until(expected_conditions.element_to_be_clickable(
        (By.CSS_SELECTOR, '#panel button[data-element-id="%s"]' % element_id)))


def status_text(browser):
    return browser.find_element(By.ID, "status").text


def hold_east(browser, line):
    east = wait_for_button(browser, "EAST")
    line.read(64, 0.2)  # nothing should be there; clears the way
    ActionChains(browser).click_and_hold(east).pause(0.5).release().perform()
    check(line.read(7, 3) == PAN_EAST, "holding EAST puts pan EAST on the line")
    check(line.read(6, 3) == PAN_STOP, "letting go of EAST puts the pan stop on the line")
    WebDriverWait(browser, 5).until(
        lambda b: "pan stop" in b.find_element(By.ID, "log").text)
    check("B1 01 03 83 45 00 16  pan EAST" in browser.find_element(By.ID, "log").text,
          "the page's log shows the frames of the line")


def main():
    if len(sys.argv) < 2:
        print("usage: panel_browser_test.py PTZHOST [--screenshot FILE]", file=sys.stderr)
        return 2
    ptzhost = sys.argv[1]
    screenshot = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshot" else None
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("skipped: chromium or chromedriver is not installed (scripts/install-deps serve)")
        return SKIP

    work = tempfile.mkdtemp(prefix="ptzhost-panel-test-")
    config = os.path.join(work, "site.toml")
    with open(config, "w") as f:
        f.write(SITE)
    line = t.PseudoTerminal()
    profile = tempfile.mkdtemp(prefix="ptzhost-panel-")
    server = Server(ptzhost, line, config)
    browser = None
    try:
        browser = start_browser(profile)
        browser.get(server.url)
        hold_east(browser, line)

        # The arrow keys while the page has focus.
        wait_for_button(browser, "NORTH")
        ActionChains(browser).key_down(Keys.ARROW_UP).pause(0.3).key_up(Keys.ARROW_UP).perform()
        check(line.read(7, 3) == TILT_NORTH, "the up arrow key puts tilt NORTH on the line")
        check(line.read(6, 3) == TILT_STOP, "letting go of the key puts the tilt stop on the line")

        # Moving off the button while holding is letting go.
        west = wait_for_button(browser, "WEST")
        ActionChains(browser).click_and_hold(west).pause(0.3).move_by_offset(0, 300).pause(0.2).perform()
        check(line.read(7, 3) == PAN_WEST, "holding WEST puts pan WEST on the line")
        check(line.read(6, 3) == PAN_STOP, "leaving the button puts the pan stop on the line")
        ActionChains(browser).release().perform()

        # Presets by name and by number, lens drives, switches.
        browser.find_element(By.CSS_SELECTOR, '[data-preset-name="door"]').click()
        check(line.read(7, 3) == PRESET_DOOR, "the preset button door recalls preset 1 number 5")
        plus = browser.find_element(By.CSS_SELECTOR, '[data-hold="lens-a"][data-value="1200"]')
        ActionChains(browser).click_and_hold(plus).pause(0.3).release().perform()
        check(line.read(7, 3) == LENS_A_POSITIVE, "holding lens A + drives lens A")
        check(line.read(6, 3) == LENS_A_STOP, "letting go of lens A + stops lens A")
        browser.find_element(By.CSS_SELECTOR, '[data-switch="switch-a"][data-state="on"]').click()
        check(line.read(6, 3) == SWITCH_A, "switch A on sends the switch A frame")
        Select(browser.find_element(By.ID, "camera")).select_by_value("hall")
        number = browser.find_element(By.ID, "preset-number")
        number.clear()
        number.send_keys("7")
        browser.find_element(By.CSS_SELECTOR, '[data-preset="preset2"]').click()
        check(line.read(7, 3) == HALL_PRESET_2, "preset 2 by number goes to the chosen camera")
        Select(browser.find_element(By.ID, "camera")).select_by_value("lobby")

        # Recall and store are labelled so; a number out of range or an
        # empty field sends nothing.
        labels = [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#preset-commands button")]
        check(labels == ["Recall", "Store"], "the preset buttons are Recall and Store (%s)" % labels)
        for typed in ("150", "0", "2.5", ""):
            number.clear()
            if typed:
                number.send_keys(typed)
            browser.find_element(By.CSS_SELECTOR, '[data-preset-op="recall"]').click()
            check(line.read(1, 0.3) == b"", "preset number '%s' sends nothing" % typed)
        check(status_text(browser) == "preset: a number from 1 to 99",
              "an out-of-range preset is one short line (%r)" % status_text(browser))
        controls = browser.find_element(By.ID, "controls").location
        browser.find_element(By.CSS_SELECTOR, '[data-preset-op="recall"]').click()
        check(browser.find_element(By.ID, "controls").location == controls, "an error does not move the controls")

        # Zoom: hold-to-zoom buttons and the + and - keys.
        zoom_in = browser.find_element(By.CSS_SELECTOR, '[data-zoom="in"]')
        ActionChains(browser).click_and_hold(zoom_in).pause(0.3).release().perform()
        check(line.read(7, 3) == ZOOM_POSITIVE, "holding zoom + zooms")
        check(line.read(6, 3) == ZOOM_STOP, "letting go of zoom + stops the zoom")
        body = browser.find_element(By.TAG_NAME, "body")
        ActionChains(browser).move_to_element(body).key_down("-").pause(0.3).key_up("-").perform()
        check(line.read(7, 3) == ZOOM_NEGATIVE, "the - key zooms the other way")
        check(line.read(6, 3) == ZOOM_STOP, "letting go of - stops the zoom")

        # The speed control: the driver's slowest pan speed.
        Select(browser.find_element(By.ID, "speed")).select_by_value("1")
        east = wait_for_button(browser, "EAST")
        ActionChains(browser).click_and_hold(east).pause(0.3).release().perform()
        check(line.read(7, 3) == PAN_EAST_SLOWEST, "at speed 1 EAST pans at the slowest speed")
        check(line.read(6, 3) == PAN_STOP, "and stops when let go")
        Select(browser.find_element(By.ID, "speed")).select_by_value("4")

        # The arrow keys drive after the camera selector was used; the
        # selector does not change.
        select = browser.find_element(By.ID, "camera")
        Select(select).select_by_value("hall")
        browser.execute_script("arguments[0].focus()", select)
        ActionChains(browser).key_down(Keys.ARROW_DOWN).pause(0.3).key_up(Keys.ARROW_DOWN).perform()
        check(line.read(7, 3) == HALL_TILT_SOUTH, "the down arrow on the selector tilts hall SOUTH")
        check(line.read(6, 3) == HALL_TILT_STOP, "and stops when let go")
        check(Select(select).first_selected_option.get_attribute("value") == "hall",
              "the arrow key did not change the camera")

        # A reload keeps the camera; the hotkeys choose one.
        check("camera=hall" in browser.current_url, "the URL names the camera (%s)" % browser.current_url)
        browser.refresh()
        wait_for_button(browser, "EAST")
        select = browser.find_element(By.ID, "camera")
        check(Select(select).first_selected_option.get_attribute("value") == "hall", "a reload keeps hall")
        ActionChains(browser).move_to_element(browser.find_element(By.TAG_NAME, "h1")).click().send_keys("1").perform()
        check(Select(select).first_selected_option.get_attribute("value") == "lobby", "hotkey 1 chooses lobby")
        WebDriverWait(browser, 5).until(lambda b: b.execute_script(
            "return document.querySelector('[data-preset-op=\"recall\"]') !== null"))

        # Another operator takes the axis over: the button is released on
        # this page, and letting go leaves the other's motion alone.
        east = wait_for_button(browser, "EAST")
        ActionChains(browser).click_and_hold(east).perform()
        check(line.read(7, 3) == PAN_EAST, "holding EAST again")
        other = t.ControlClient(server.control)
        check(other.ask("@lobby press WEST") == "ok", "another operator presses WEST")
        check(line.read(7, 3) == PAN_WEST, "the other's WEST is on the line")
        WebDriverWait(browser, 5).until(lambda b: "held" not in east.get_attribute("class"))
        check("held" not in east.get_attribute("class"), "the page shows EAST released")
        ActionChains(browser).release().perform()
        check(line.read(1, 0.5) == b"", "letting go here leaves the other's motion alone")

        # Stop all: every camera, whoever moves it.
        browser.find_element(By.ID, "stop-all").click()
        check(line.read(6, 3) == PAN_STOP, "Stop all stops the other operator's pan")
        check(server.wait_for_said(r"a page of the panel stopped every camera: stopping lobby"),
              "serve says who stopped every camera")
        other.close()

        if screenshot:
            browser.save_screenshot(screenshot)
            print("screenshot saved to " + screenshot)

        # Close the page during a hold: the stop arrives within one second.
        east = wait_for_button(browser, "EAST")
        ActionChains(browser).click_and_hold(east).perform()
        check(line.read(7, 3) == PAN_EAST, "a hold that is not let go puts pan EAST on the line")
        panel = browser.current_window_handle
        browser.switch_to.new_window("tab")
        blank = browser.current_window_handle
        browser.switch_to.window(panel)
        closed = time.monotonic()
        browser.close()
        stop = line.read(6, 3)
        elapsed = time.monotonic() - closed
        check(stop == PAN_STOP, "closing the page during a hold puts the pan stop on the line")
        check(elapsed < 1.0, "the stop comes within one second of closing (%.0f ms)" % (elapsed * 1000))
        browser.switch_to.window(blank)

        # A tab whose socket holds a motion and nothing else: closing the
        # tab closes the socket, and that stops the camera.
        browser.get(server.url)
        wait_for_button(browser, "EAST")
        browser.execute_script(
            "const probe = new WebSocket('ws://' + location.host + '/api/socket');"
            "probe.onopen = () => probe.send(JSON.stringify("
            "{type: 'act', id: 1, camera: 'lobby', action: 'exec lens-a 1200'}));"
            "setInterval(() => probe.send(JSON.stringify({type: 'renew'})), 200);")
        check(line.read(7, 3) == LENS_A_POSITIVE, "a socket of the page drives lens A")
        browser.switch_to.new_window("tab")
        other_tab = browser.current_window_handle
        browser.switch_to.window(blank)
        closed = time.monotonic()
        browser.close()
        stop = line.read(6, 3)
        elapsed = time.monotonic() - closed
        check(stop == LENS_A_STOP, "closing the tab puts the lens A stop on the line")
        check(elapsed < 1.0, "the stop comes within one second of closing (%.0f ms)" % (elapsed * 1000))
        check(line.read(1, 1.0) == b"", "nothing follows the stop")
        check(server.wait_for_said(r"a page of the panel (closed|lost) its socket[^\n]*: stopping lobby"),
              "the stop comes from the socket's close")
        browser.switch_to.window(other_tab)

        # SIGHUP after the file gained porch: the open page lists it with
        # its presets, without being reloaded.
        browser.get(server.url)
        wait_for_button(browser, "EAST")
        with open(config, "w") as f:
            f.write(SITE + '\n[[camera]]\nname = "porch"\naddress = 5\npresets = { gate = 7 }\n')
        server.process.send_signal(signal.SIGHUP)
        check(server.wait_for_said(r"serve: reload: camera porch added \(address 5\)"), "serve takes porch")
        WebDriverWait(browser, 5).until(lambda b: b.execute_script(
            "return document.querySelector('#camera option[value=\"porch\"]') !== null"))
        Select(browser.find_element(By.ID, "camera")).select_by_value("porch")
        WebDriverWait(browser, 5).until(lambda b: b.execute_script(
            "return document.querySelector('[data-preset-name=\"gate\"]') !== null"))
        browser.find_element(By.CSS_SELECTOR, '[data-preset-name="gate"]').click()
        check(line.read(7, 3) == PORCH_PRESET_GATE, "the page recalls porch's preset gate after the reload")
    finally:
        if browser is not None:
            browser.quit()
        status = server.stop()
        check(status == 0, "serve ends with status 0 on SIGTERM")
        shutil.rmtree(profile, ignore_errors=True)
        line.close()

    # With a token: the page shows its login form, and the cookie it sets
    # opens the panel.
    token_file = os.path.join(tempfile.mkdtemp(prefix="ptzhost-token-"), "token")
    with open(token_file, "w") as f:
        f.write("panel-token-0123456789\n")
    profile = tempfile.mkdtemp(prefix="ptzhost-panel-")
    line = t.PseudoTerminal()
    server = Server(ptzhost, line, config, ["--token-file", token_file])
    browser = None
    try:
        browser = start_browser(profile)
        browser.get(server.url)
        field = WebDriverWait(browser, 10).until(expected_conditions.visibility_of_element_located(
            (By.ID, "token")))
        field.send_keys("panel-token-0123456789")
        field.submit()
        hold_east(browser, line)
        check(browser.execute_script("return document.cookie") == "",
              "the session cookie is out of the page's reach (HttpOnly)")

        # serve restarts with a new secret: the old cookie gets the login
        # form again, not a page that cannot fetch.
        server.stop()
        server = Server(ptzhost, line, config, ["--token-file", token_file])
        browser.get(server.url)
        field = WebDriverWait(browser, 10).until(expected_conditions.visibility_of_element_located(
            (By.ID, "token")))
        check(field.is_displayed(), "after a restart the page shows its login form again")
        field.send_keys("panel-token-0123456789")
        field.submit()
        hold_east(browser, line)
    finally:
        if browser is not None:
            browser.quit()
        server.stop()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(os.path.dirname(token_file), ignore_errors=True)
        line.close()

    # A network line that goes away and comes back: the banner, the log
    # marks, and the held buttons let go.
    far = t.FarSide()
    profile = tempfile.mkdtemp(prefix="ptzhost-panel-")
    server = Server(ptzhost, "tcp://127.0.0.1:%d" % far.port, config, ["--reconnect"])
    browser = None
    try:
        browser = start_browser(profile)
        browser.get(server.url)
        north = wait_for_button(browser, "NORTH")
        WebDriverWait(browser, 10).until(lambda b: status_text(b) == "ready")
        ActionChains(browser).click_and_hold(north).perform()
        check(far.read(7, 3) == TILT_NORTH, "holding NORTH over the network line")
        far.go_away()
        banner = browser.find_element(By.ID, "banner")
        WebDriverWait(browser, 10).until(lambda b: banner.is_displayed())
        check(banner.text.startswith("Line lost at "), "a banner says the line is lost (%r)" % banner.text)
        check("held" not in north.get_attribute("class"), "the held button is let go when the line is lost")
        check(re.search(r"\d\d:\d\d:\d\d  line lost: ", browser.find_element(By.ID, "log").text) is not None,
              "the log marks the line lost with its time")
        ActionChains(browser).release().perform()
        far.come_back()
        WebDriverWait(browser, 15).until(lambda b: not banner.is_displayed())
        check(not banner.is_displayed(), "the banner goes when the line is back")
        check(re.search(r"\d\d:\d\d:\d\d  line back", browser.find_element(By.ID, "log").text) is not None,
              "the log marks the line back with its time")
        check(far.read(6, 3) == TILT_STOP, "the owed tilt stop is the first frame when the line is back")
    finally:
        if browser is not None:
            browser.quit()
        server.stop()
        far.go_away()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    return t.outcome("all checks passed")


if __name__ == "__main__":
    sys.exit(main())
