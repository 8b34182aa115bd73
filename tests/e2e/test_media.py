"""Camera and microphone for the web app: its own page asks, the user
answers Zorvo's prompt (Allow or Deny), which names who asks, and the answer
holds for the run; any other frame, of another origin or delegated the
devices or not, is refused without a prompt. The test build's web
engine has stand-in devices, so a granted request gets real tracks.
"""

import json
import unittest

import harness
from test_hostile import HostileTestCase, scenario

# Asks twice, one request after the other's answer, and reports each
# outcome as 'first' and 'second'.
ASK_TWICE = """
async function ask(name) {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
    zorvoDemo.report({name, ok: true, kinds: stream.getTracks().map(t => t.kind).sort()});
    stream.getTracks().forEach(t => t.stop());
  } catch (e) {
    zorvoDemo.report({name, ok: false, error: e.name});
  }
}
(async () => { await ask('first'); await ask('second'); })();
"""

FOREIGN_FRAME = """<!doctype html><script>
navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(
  (stream) => parent.postMessage({media: {ok: true}}, '*'),
  (e) => parent.postMessage({media: {ok: false, error: e.name}}, '*'));
</script>"""

FROM_FOREIGN_FRAME = """
window.addEventListener('message', (ev) => {
  if (ev.data && ev.data.media) zorvoDemo.report(Object.assign({name: 'frame'}, ev.data.media));
});
const frame = document.createElement('iframe');
frame.src = FRAME_URL;
frame.allow = FRAME_ALLOW;
document.body.append(frame);
"""


class MediaTest(HostileTestCase):
    def dialogs(self, program, main):
        return [w for w in self.display.windows(pid=program.pid) if w != main]

    def answer_prompt(self, program, main, keys):
        dialogs = harness.wait_until(lambda: self.dialogs(program, main))
        if not dialogs:
            self.fail("no prompt appeared" + self.diagnostics(program))
        title = self.display.run(["xdotool", "getwindowname", str(dialogs[0])]).stdout.strip()
        self.assertEqual(title, "Zorvo")
        # Keys as a user presses them, into the focused dialog.
        if not harness.wait_until(lambda: self.display.run(["xdotool", "windowactivate", "--sync", str(dialogs[0])],
                                                           check=False).returncode == 0
                                  and self.display.active_window() == dialogs[0]):
            self.fail("the prompt did not get the focus" + self.diagnostics(program))
        self.display.run(["xdotool", "key", keys])
        if not harness.wait_until(lambda: not self.dialogs(program, main)):
            self.fail("the prompt stayed" + self.diagnostics(program))

    def test_allowed_the_web_app_gets_camera_and_microphone_for_the_run(self):
        program = self.start_program(scenario(ASK_TWICE))
        main = self.wait_for_window(program)
        self.answer_prompt(program, main, "alt+a")
        self.assertEqual(self.expect_report("first"), {"name": "first", "ok": True, "kinds": ["audio", "video"]})
        # Asked again, nobody is asked.
        self.assertEqual(self.expect_report("second")["ok"], True)
        self.assertEqual(self.dialogs(program, main), [])
        self.stop_program(program)

    def test_denied_the_web_app_gets_nothing_for_the_run(self):
        for keys in ("alt+d", "Escape"):
            with self.subTest(keys):
                self.server.reset(scenario(ASK_TWICE))
                program = self.start_program()
                main = self.wait_for_window(program)
                self.answer_prompt(program, main, keys)
                self.assertEqual(self.expect_report("first"), {"name": "first", "ok": False, "error": "NotAllowedError"})
                self.assertEqual(self.expect_report("second")["error"], "NotAllowedError")
                self.assertEqual(self.dialogs(program, main), [])
                self.stop_program(program)

    def test_a_foreign_frame_is_refused_without_a_prompt(self):
        self.foreign.routes["/media.html"] = (200, [("Content-Type", "text/html; charset=utf-8")],
                                              FOREIGN_FRAME.encode())
        frames = {
            "a foreign frame": (self.foreign.origin, ""),
            "a foreign frame the app delegated the devices to": (self.foreign.origin, "camera; microphone"),
            "a frame of the web app itself": (self.server.origin, "camera; microphone"),
        }
        for what, (origin, allow) in frames.items():
            with self.subTest(what):
                path = "/media.html" if origin == self.foreign.origin else "/media-frame.html"
                self.server.reset(scenario(
                    f"const FRAME_URL = {json.dumps(origin + path)}; const FRAME_ALLOW = {json.dumps(allow)};"
                    + FROM_FOREIGN_FRAME))
                self.server.routes["/media-frame.html"] = self.foreign.routes["/media.html"]
                program = self.start_program()
                main = self.wait_for_window(program)
                report = self.expect_report("frame")
                self.assertEqual(report, {"name": "frame", "ok": False, "error": "NotAllowedError"})
                self.assertEqual(self.dialogs(program, main), [], "a prompt appeared for the frame")
                self.stop_program(program)


if __name__ == "__main__":
    unittest.main()
