#!/usr/bin/env python3
"""ptzhost's files of the system, checked against the built program.

check_dist.py CHECK PTZHOST SOURCE_DIR UNIT_TEMPLATE SYSTEMD_ANALYZE

  man-page    man/ptzhost.1 names every option that the help of ptzhost,
              of ptzhost monitor and serve's own options list, and man
              renders it without a warning
  completion  the bash completion completes subcommands, options and the
              options of serve, taken from its help
  service     ptzhost-serve.service, pointed at the built ptzhost, passes
              systemd-analyze verify (skipped, status 77, without it)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# serve's own options; the front-ends' options come and go with them and
# are left to `ptzhost serve --help`.
SERVE_OPTIONS = ["--driver", "--line", "--camera", "--config", "--listen", "--http", "--token-file",
                 "--rs485", "--connect-timeout", "--write-timeout", "--allow", "--frames", "--quiet",
                 "--reconnect", "--version"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def help_options(ptzhost, *words):
    out = subprocess.run([ptzhost, *words, "--help"], capture_output=True, text=True, timeout=30).stdout
    return sorted(set(re.findall(r"(?<![\w-])--[a-z0-9][a-z0-9-]*", out)))


def man_page(ptzhost, source):
    page = open(os.path.join(source, "man", "ptzhost.1"), encoding="utf-8").read()
    named = set(re.findall(r"\\-\\-[a-z0-9\\-]+", page))
    named = {n.replace("\\-", "-") for n in named}
    wanted = help_options(ptzhost) + help_options(ptzhost, "monitor") + SERVE_OPTIONS
    for option in sorted(set(wanted)):
        check(option in named, "the manual page names " + option)
    for option in SERVE_OPTIONS:
        check(option in help_options(ptzhost, "serve"), "serve --help lists " + option)
    version = subprocess.run([ptzhost, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    title = next((l for l in page.splitlines() if l.startswith(".TH ")), "")
    check('"%s"' % version in title, "the page's title names %s: %s" % (version, title))
    if shutil.which("man"):
        rendered = subprocess.run(["man", "--warnings", "-l", os.path.join(source, "man", "ptzhost.1")],
                                  capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        check(rendered.returncode == 0, "man renders the page: %s" % rendered.stderr)
        check(rendered.stderr.strip() == "", "man renders the page without warnings: %s" % rendered.stderr)
        check("ptzhost serve" in rendered.stdout, "the rendered page holds serve")


def completion(ptzhost, source):
    if not shutil.which("bash"):
        print("SKIP: no bash")
        return SKIP
    script = os.path.join(source, "dist", "ptzhost.bash-completion")
    cases = [
        (["ptzhost", "mon"], "monitor"),
        (["ptzhost", "se"], "serve"),
        (["ptzhost", "--ver"], "--version"),
        (["ptzhost", "monitor", "--ti"], "--timestamp"),
        (["ptzhost", "serve", "--fra"], "--frames"),
        (["ptzhost", "serve", "--token-"], "--token-file"),
        (["ptzhost", "serve", "--line", "tcp"], "tcp://"),
    ]
    # The serve case asks the program on the PATH, as a shell does.
    path = os.path.dirname(os.path.abspath(ptzhost)) + os.pathsep + os.environ.get("PATH", "")
    for words, expected in cases:
        line = "source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _ptzhost; printf '%%s\\n' \"${COMPREPLY[@]}\"" % (
            script, " ".join("'%s'" % w for w in words), len(words) - 1)
        got = subprocess.run(["bash", "--norc", "-c", line], capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, PATH=path))
        check(got.returncode == 0 and expected in got.stdout.split(),
              "%s completes to %s: %r %r" % (" ".join(words), expected, got.stdout, got.stderr))
    registered = subprocess.run(["bash", "--norc", "-c", "source %s; complete -p ptzhost" % script],
                                capture_output=True, text=True, timeout=30)
    check("-F _ptzhost ptzhost" in registered.stdout, "the script registers _ptzhost: %r" % registered.stdout)


def service(ptzhost, source, template, analyze):
    if not os.path.exists(analyze):
        print("SKIP: systemd-analyze is not installed; the service file was not verified")
        return SKIP
    text = open(template, encoding="utf-8").read()
    check("ExecStart=@PTZHOST_PROGRAM@ serve --config /etc/ptzhost/serve.toml" in text,
          "the service reads /etc/ptzhost/serve.toml")
    check("[Install]" in text and "WantedBy=multi-user.target" in text, "the service can be enabled")
    with tempfile.TemporaryDirectory() as directory:
        unit = os.path.join(directory, "ptzhost-serve.service")
        with open(unit, "w", encoding="utf-8") as out:
            out.write(text.replace("@PTZHOST_PROGRAM@", os.path.abspath(ptzhost)))
        # Documentation=man:ptzhost(1) is looked up too: in this tree's page.
        os.makedirs(os.path.join(directory, "man", "man1"))
        shutil.copy(os.path.join(source, "man", "ptzhost.1"), os.path.join(directory, "man", "man1"))
        got = subprocess.run([analyze, "verify", unit], capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, SYSTEMD_LOG_LEVEL="warning",
                                      MANPATH=os.path.join(directory, "man")))
        # Only what it says about this unit counts: a container's other
        # units may draw warnings of their own.
        about = [l for l in (got.stdout + got.stderr).splitlines() if "ptzhost-serve" in l]
        check(got.returncode == 0, "systemd-analyze verify passes: %s %s" % (got.stdout, got.stderr))
        check(not about, "systemd-analyze says nothing about the unit: %s" % about)


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    name, ptzhost, source, template, analyze = sys.argv[1:]
    if name == "man-page":
        status = man_page(ptzhost, source)
    elif name == "completion":
        status = completion(ptzhost, source)
    elif name == "service":
        status = service(ptzhost, source, template, analyze)
    else:
        print("unknown check " + name, file=sys.stderr)
        return 2
    if status == SKIP:
        return SKIP
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
