"""Downloads from the window: what the web app's own documents offer lands
in the user's Downloads folder under a safe name that never replaces a file,
with a notification once it is whole; a foreign frame writes nothing
anywhere.
"""

import pathlib

import harness
from test_hostile import HostileTestCase, scenario

PAYLOAD = b"%PDF-1.4 zorvo test file\n" * 64


def attachment(name):
    return (200, [("Content-Type", "application/octet-stream"),
                  ("Content-Disposition", f"attachment; filename=\"{name}\"")], PAYLOAD)


# Clicks a link to HREF (with the download attribute NAME when given) in the
# top document, as the web app's own code would.
def click_link(href, name=None):
    download = "" if name is None else f"a.download = {name!r};"
    return scenario(f"""
const a = document.createElement('a');
a.href = {href!r}; {download}
document.body.append(a);
a.click();
zorvoDemo.report({{name: 'clicked'}});
""")


class DownloadsTest(HostileTestCase):
    def setUp(self):
        super().setUp()
        self.downloads = pathlib.Path(self.home.root) / "Downloaded files"
        (self.home.config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    def files(self):
        return sorted(p.name for p in self.downloads.iterdir()) if self.downloads.exists() else []

    def everything_in_home(self):
        return {p for p in pathlib.Path(self.home.root).rglob("*") if p.is_file()}

    def wait_files(self, names, program):
        if not harness.wait_until(lambda: self.files() == names):
            self.fail(f"expected {names} in Downloads, found {self.files()}" + self.diagnostics(program))

    def test_the_web_apps_downloads_get_safe_names_that_replace_nothing(self):
        (self.downloads).mkdir()
        (self.downloads / "report.pdf").write_bytes(b"the user's own")
        cases = [
            ("report.pdf", "report (1).pdf"),
            ("report.pdf", "report (2).pdf"),
            ("../../.profile", "profile"),
            (".hidden", "hidden"),
            ("CON.txt", "_CON.txt"),
            ("tail. . .", "tail"),
            ('a:b*c?.txt', "a_b_c_.txt"),
            ("x" * 300 + ".bin", "x" * 196 + ".bin"),
        ]
        expected = ["report.pdf"]
        for number, (served, saved) in enumerate(cases):
            with self.subTest(served):
                path = f"/files/{number}"
                self.server.routes[path] = attachment(served)
                program = self.start_program(click_link(path))
                self.wait_for_window(program)
                expected = sorted(expected + [saved])
                self.wait_files(expected, program)
                self.assertEqual((self.downloads / saved).read_bytes(), PAYLOAD)
                notified = self.expect_notification(lambda n: saved in n["body"])
                self.assertEqual(notified["summary"], "Download complete")
                self.stop_program(program)
        self.assertEqual((self.downloads / "report.pdf").read_bytes(), b"the user's own")
        self.assertEqual([p for p in self.files() if p.endswith(".part")], [])

    def test_a_download_attribute_names_a_blob_the_app_made(self):
        script = scenario("""
const url = URL.createObjectURL(new Blob(['made by the app'], {type: 'text/plain'}));
const a = document.createElement('a');
a.href = url; a.download = 'notes/../notes.txt';
document.body.append(a);
a.click();
""")
        program = self.start_program(script)
        self.wait_for_window(program)
        self.wait_files(["notes.txt"], program)
        self.assertEqual((self.downloads / "notes.txt").read_text(), "made by the app")
        self.expect_notification(lambda n: "notes.txt" in n["body"])
        self.stop_program(program)

    def test_a_foreign_frame_writes_nothing(self):
        self.foreign.routes["/ad.bin"] = attachment("ad.bin")
        # A web-app address, downloaded by a frame that sends no Referer: the
        # download's own address says nothing about who started it.
        self.server.routes["/app-file.bin"] = attachment("app-file.bin")
        self.foreign.routes["/app-download.html"] = (200, [("Content-Type", "text/html")], f"""<!doctype html>
<meta name=referrer content=no-referrer>
<a id=app href="{self.server.origin}/app-file.bin" download="app-file.bin">x</a>
<script>document.getElementById('app').click();</script>""".encode())
        self.foreign.routes["/downloads.html"] = (200, [("Content-Type", "text/html")], f"""<!doctype html>
<a id=l href="/ad.bin" download="ad.bin">x</a>
<iframe src="/ad.bin"></iframe>
<script>
  document.getElementById('l').click();
  const blob = URL.createObjectURL(new Blob(['from the frame']));
  const b = document.createElement('a'); b.href = blob; b.download = 'frame.txt'; document.body.append(b); b.click();
  const n = document.createElement('a'); n.href = '/ad.bin'; n.download = 'plain.bin';
  n.referrerPolicy = 'no-referrer'; document.body.append(n); n.click();
</script>""".encode())
        frame = f"{self.foreign.origin}/downloads.html"
        app_download = f"{self.foreign.origin}/app-download.html"
        # On the test's word the web app downloads a file of its own: the
        # shell takes that download after the frame's, and once it is whole
        # anything the frame's had written would be there too.
        program = self.start_program(scenario(f"""
const g = document.createElement('iframe'); g.src = {app_download!r}; document.body.append(g);
const f = document.createElement('iframe'); f.src = {frame!r}; document.body.append(f);
f.onload = () => zorvoDemo.report({{name: 'framed'}});
(async () => {{
  while (!(await fetch('/e2e-download-marker', {{cache: 'no-store'}}).catch(() => ({{}}))).ok)
    await new Promise((done) => setTimeout(done, 200));
  const a = document.createElement('a');
  a.href = '/marker.bin'; a.download = 'marker.bin';
  document.body.append(a);
  a.click();
}})();
"""))
        before = self.everything_in_home()
        self.wait_for_window(program)
        self.expect_report("framed")
        self.assertTrue(harness.wait_until(
            lambda: len([r for r in self.foreign.requests if r.path == "/ad.bin"]) >= 2),
            [r.target for r in self.foreign.requests])
        self.assertTrue(harness.wait_until(
            lambda: any(r.path == "/app-file.bin" for r in self.server.requests)),
            [r.target for r in self.server.requests])
        self.server.routes["/marker.bin"] = attachment("marker.bin")
        self.server.routes["/e2e-download-marker"] = (200, [], b"")
        self.wait_files(["marker.bin"], program)
        self.expect_notification(lambda n: "marker.bin" in n["body"])
        (self.downloads / "marker.bin").unlink()
        self.assertEqual(self.files(), [])
        # The engine's and the program's own state (the spelling dictionary's
        # word lists, the window's place) are no downloads.
        kept = (self.home.data, self.home.cache, self.home.runtime, self.home.config / "enchant",
                self.home.root / ".local" / "state")
        written = {p for p in self.everything_in_home() - before if not str(p).startswith(tuple(map(str, kept)))}
        self.assertEqual(sorted(map(str, written)), [])
        self.assertEqual([n for n in self.notifications.notifications if "marker.bin" not in n["body"]], [])
        self.stop_program(program)
