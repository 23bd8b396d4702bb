#!/usr/bin/env python3
"""Checks that the set-up installs every tool that the tests, the build and
the README's commands call, as on a fresh Debian 12 system: each tool must
come from a package that scripts/setup.sh names, from a package those depend
on, or from an essential or required package that every Debian system has.

A tool that is only present because the developer's machine happens to have
it fails here, with the package to add."""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Called by other tools rather than by name in a test: cpack -G DEB runs
# "file" and dpkg-shlibdeps; the set-up and test scripts run the rest.
INDIRECT = ["file", "dpkg-shlibdeps", "cmake", "ninja", "ctest", "c++", "pkg-config",
            "npm", "sha256sum", "tar", "mktemp", "awk", "sed", "grep", "tee", "dpkg-query"]
# The README's commands besides the two scripts.
README = ["bash", "cpack", "apt"]


def setup_packages():
    script = open(os.path.join(ROOT, "scripts", "setup.sh"), encoding="utf-8").read()
    block = re.search(r"^APT_PACKAGES=\((.*?)^\)", script, re.S | re.M)
    if not block:
        sys.exit("scripts/setup.sh has no APT_PACKAGES list")
    names = []
    for line in block.group(1).splitlines():
        names += line.split("#", 1)[0].split()
    # npm is installed by the set-up when the command is missing.
    if "command -v npm" in script and "missing+=(npm)" in script:
        names.append("npm")
    return names


def tools_called_by_tests():
    pattern = re.compile(r'\b(?:start|tool)\(\s*(?:QStringLiteral\()?"([a-z0-9][a-z0-9_.+-]*)"')
    found = set()
    for folder in ("tests", "bench"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    text = open(os.path.join(dirpath, name), encoding="utf-8", errors="replace").read()
                    found.update(pattern.findall(text))
    return found


def installed_packages():
    fields = "${Package}\t${Status}\t${Essential}\t${Priority}\t${Provides}\t${Depends}\t${Pre-Depends}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fields], capture_output=True, text=True, check=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) != 7 or "install ok installed" not in parts[1]:
            continue
        name, _, essential, priority, provides, depends, predepends = parts
        deps = []
        for group in (depends + "," + predepends).split(","):
            alternatives = [re.sub(r"[\s(:].*", "", a.strip()) for a in group.split("|")]
            deps.append([a for a in alternatives if a])
        packages[name] = {"base": essential == "yes" or priority == "required", "deps": deps}
        for p in provides.split(","):
            p = re.sub(r"[\s(:].*", "", p.strip())
            if p:
                providers.setdefault(p, []).append(name)
    return packages, providers


def closure(start, packages, providers):
    seen, todo = set(), list(start)
    while todo:
        name = todo.pop()
        for real in [name] if name in packages else providers.get(name, []):
            if real in seen:
                continue
            seen.add(real)
            for group in packages[real]["deps"]:
                todo.extend(group)
    return seen


# Where Debian's packages put commands; what else is on PATH (a pyenv, /usr/local)
# is not on a fresh system.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def owner(path):
    candidates = [os.path.realpath(path), path]
    # Merged /usr: a package may name the file under /bin or /sbin.
    for c in list(candidates):
        if c.startswith(("/usr/bin/", "/usr/sbin/")):
            candidates.append(c[len("/usr"):])
    for candidate in candidates:
        r = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if r.returncode == 0:
            return r.stdout.split(":", 1)[0].split(",")[0].strip()
    return None


def main():
    listed = setup_packages()
    packages, providers = installed_packages()
    installed_by_setup = closure(listed, packages, providers)
    tools = sorted(tools_called_by_tests() | set(INDIRECT) | set(README))
    failures = []
    for tool in tools:
        path = shutil.which(tool, path=SYSTEM_PATH)
        if not path:
            failures.append(f"{tool}: not found on this machine; add its package to APT_PACKAGES in scripts/setup.sh")
            continue
        package = owner(path)
        if package is None:
            failures.append(f"{tool} ({path}): no Debian package owns it, so a fresh system lacks it")
        elif package not in installed_by_setup and not packages.get(package, {}).get("base"):
            failures.append(f"{tool} ({path}) comes from '{package}', which scripts/setup.sh does not install")
    print(f"checked {len(tools)} tools against {len(listed)} listed packages ({len(installed_by_setup)} with what they need)")
    for f in failures:
        print("MISSING: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
