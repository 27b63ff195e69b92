"""What users get wrong, and machines: each gives one clear line, its own exit code, and leaves the
user's files as they were."""

import os
import resource
import subprocess
import unittest

import support


class Mistakes(support.JobTest):
    def setUp(self):
        super().setUp()
        self.text = self.write("text.txt", "Hello #NAME\n")
        self.list = self.write("list.csv", "Name,E-Mail\r\nAda,ada@example.org\r\nBo,bo@example.org\r\n")
        self.port = support.free_port()  # nobody listens on it
        self.add_account(self.port)

    def users_files(self):
        return {p: p.read_bytes() for p in self.folder.iterdir() if p.is_file()}

    def attempt(self, code, named, *arguments, **more):
        """Runs a send that must fail: one line, naming `named`, and no file of the user changed."""
        before = self.users_files()
        command = ["--subject", "S", *arguments]
        if "--text" not in arguments:
            command += ["--text", self.text]
        if "--list" not in arguments:
            command += ["--list", self.list]
        done = self.expect(code, self.send(*command, **more))
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn(named, lines[0])
        self.assertGreater(len(lines[0]), len(named) + 20, "says what, but not why")
        self.assertEqual(self.users_files(), before)
        return lines[0]

    def test_input_that_cannot_be_used(self):
        table = [
            (66, "gone.csv", ["--list", self.folder / "gone.csv"]),
            (65, "folder.csv", ["--list", self.folder / "folder.csv"]),
            (65, "blank.csv", ["--list", self.write("blank.csv", "")]),
            (65, "lines.csv", ["--list", self.write("lines.csv", "\r\n\r\n\r\n")]),
            (65, "list.dat", ["--list", self.write("list.dat", "a@example.org\n")]),
            (65, "picture.csv", ["--list", self.write("picture.csv", os.urandom(4000) + b"\0")]),
            (65, "3", ["--column", "3"]),
            (65, "Mail", ["--column", "Mail"]),
            (66, "gone.txt", ["--text", self.folder / "gone.txt"]),
            (66, "gone.pdf", ["--attach", self.folder / "gone.pdf"]),
            (65, "folder.csv", ["--attach", self.folder / "folder.csv"]),
            (66, "gone.png", ["--html", self.text, "--embed", self.folder / "gone.png"]),
        ]
        (self.folder / "folder.csv").mkdir()
        for code, named, arguments in table:
            with self.subTest(arguments=[str(a) for a in arguments]):
                self.attempt(code, named, *arguments)

    def test_usage(self):
        for arguments in ([], ["nonsense"], ["send", "--nonsense"], ["accounts", "add"]):
            with self.subTest(arguments=arguments):
                done = self.expect(2, self.vespro(*arguments))
                self.assertTrue(done.stderr)
                self.assertEqual(done.stdout, "")

    def test_options_of_the_engine_come_last(self):
        for given, meant in (
                (["send", "--rate", "10/s", "--subject", "a b", "--only=ada@example.org", "--json", "--", "--quiet"],
                 "send --subject 'a b' --json -- --rate 10/s --only=ada@example.org --quiet"),
                (["run", "--fresh", "1234", "--limit", "5"], "run 1234 -- --fresh --limit 5"),
                (["send", "--subject", "--tls", "--tls", "off"], "send --subject --tls -- --tls off"),
                (["send", "--password-command", "a=echo s3cret", "--", "--password-command=b=echo s3cret"],
                 "-- --password-command SERVER=COMMAND --password-command=SERVER=COMMAND")):
            with self.subTest(given=given):
                done = self.expect(2, self.vespro(*given))
                self.assertTrue(done.stderr.endswith(meant + "\n"), done.stderr)
                self.assertNotIn("s3cret", done.stderr)
        done = self.expect(2, self.vespro("accounts", "list", "--rate", "1/s"))
        self.assertNotIn("come after", done.stderr)

    def test_no_account_and_no_sender(self):
        self.expect(0, self.vespro("accounts", "remove", "1", "--yes"))
        self.attempt(78, "accounts add")
        self.add_account(self.port)
        done = self.expect(78, self.vespro("send", "--wait", "--no-input", "--subject", "S",
                                           "--text", self.text, "--list", self.list))
        self.assertIn("--from", done.stderr)

    def test_servers_that_are_no_name(self):
        for server, port, remedy in [
                ("smtp://mail.example.org", None, "accounts add mail.example.org --port 25"),
                ("smtps://ann:s3cret@mail.example.org/", None, "accounts add mail.example.org --port 465"),
                ("smtp://mail.example.org:2525", None, "accounts add mail.example.org --port 2525"),
                ("mail.example.org:587", None, "accounts add mail.example.org --port 587"),
                ("[::1]:587", None, "accounts add '[::1]' --port 587"),
                ("ann:s3cret@example.org", None, "accounts add smtp.example.org"),
                ("mail example", None, "accounts add smtp.example.org"),
                ("mail\texample", None, "accounts add smtp.example.org"),
                ("mail.example.org", "0", "1 to 65535"), ("mail.example.org", "65536", "1 to 65535"),
                ("mail.example.org", "smtp", "1 to 65535")]:
            with self.subTest(server=server, port=port):
                arguments = ["--port", port] if port else []
                done = self.expect(2, self.vespro("accounts", "add", server, *arguments))
                self.assertIn(remedy, done.stderr)
                self.assertNotIn("s3cret", done.stderr)

    def test_an_account_twice_is_meant_so(self):
        done = self.expect(65, self.vespro("accounts", "add", "127.0.0.1", "--port", str(self.port)))
        self.assertIn("--yes", done.stderr)
        self.expect(0, self.vespro("accounts", "add", "127.0.0.1", "--port", str(self.port), "--yes"))
        self.add_account(self.port, login="ann", password="secret")  # a login of its own is another account
        for written in ("::1", "[::1]"):
            self.vespro("accounts", "add", written)
        listed = self.expect(0, self.vespro("accounts", "list")).stdout.splitlines()
        self.assertEqual([line.split("\t")[1] for line in listed], ["127.0.0.1"] * 3 + ["[::1]"])

    def test_accounts_that_the_engine_leaves_out(self):
        [accounts] = self.home.rglob("Vespro.db")
        usable = accounts.read_bytes()
        damaged = b'"mail.example.org","587","YW5u","c2Vjcm"\r\n"mail.example.org","smtp","",""\r\n'
        accounts.write_bytes(damaged + usable)
        catcher = self.catcher("--port", self.port)
        done = self.expect(0, self.send("--subject", "S", "--text", self.text, "--list", self.list))
        for word in ("account 1 is left out", "account 2 is left out", "warning: account in line"):
            self.assertIn(word, done.stderr)
        for hidden in ("c2Vj", "?"):
            self.assertNotIn(hidden, done.stderr)
        self.assertEqual(len(catcher.recipients()), 2)
        accounts.write_bytes(damaged)
        self.assertIn("line 1", self.attempt(78, "accounts add"))
        accounts.write_bytes(b'"mail.example.org","587","YW5u",""\r\n')
        listed = self.expect(0, self.vespro("accounts", "list")).stdout
        self.assertIn("no password stored", listed)
        self.assertNotIn("LEFT OUT", listed)

    def test_more_accounts_than_are_accepted_stay(self):
        [accounts] = self.home.rglob("Vespro.db")
        lines = [b'"h%d.example.org","25","",""\r\n' % i for i in range(32705)]
        accounts.write_bytes(b"".join(lines))
        done = self.expect(2, self.vespro("accounts", "add", "mail.example.org"))
        self.assertIn("32700", done.stderr)
        self.assertEqual(accounts.read_bytes(), b"".join(lines))
        self.expect(0, self.vespro("accounts", "remove", "32704"))
        del lines[32703]
        self.assertEqual(accounts.read_bytes(), b"".join(lines))

    def test_a_job_that_found_no_server_goes_on_when_there_is_one(self):
        # Named as seen from here, and still found when the job is taken up elsewhere.
        self.write("gone.txt", "bo@example.org\n")
        done = self.expect(75, self.send(
            "--subject", "S", "--text", self.text, "--list", self.list, cwd=self.folder,
            engine=("--retry", "2", "--retry-delay", "0", "--server-backoff", "0.01", "--suppress", "gone.txt")))
        column, line = done.stderr.splitlines()
        self.assertIn("addresses from column 2", column)
        self.assertIn(str(self.port), line)
        self.assertEqual(self.addresses("sent"), [])

        catcher = self.catcher("--port", self.port)
        [session] = self.sessions()
        self.expect(0, self.vespro("run", session))
        self.assertEqual(catcher.recipients(), ["ada@example.org"])
        self.assertEqual(self.addresses("skipped"), ["bo@example.org"])
        self.assertEqual(self.addresses("sent"), catcher.recipients())


class ClosedStreams(support.JobTest):
    def test_what_is_said_goes_into_no_file(self):
        self.add_account(support.free_port())
        listed = self.write("list.txt", "ada@example.org\n")
        self.prefix = ("sh", "-c", 'exec "$@" <&- >&- 2>&-', "sh")
        self.expect(75, self.send(
            "--subject", "S", "--text", self.write("text.txt", "Hello\n"), "--list", listed,
            engine=("--retry", "1", "--server-backoff", "0.01")))
        [session] = self.sessions()
        engine = [support.PROGRAMS / "vespro-engine", "-s", session / "Vespro.cfg", "--retry", "1"]
        done = subprocess.run([*self.prefix, *engine], capture_output=True, timeout=support.SECONDS)
        self.assertEqual(done.returncode, 75)
        for path in self.home.rglob("*"):
            if path.is_file():
                self.assertNotIn(b"vespro-engine:", path.read_bytes(), path)
        self.assertEqual(listed.read_text(), "ada@example.org\n")


class FullDisk(support.JobTest):
    def test_sessions_that_cannot_be_made(self):
        self.home.mkdir()
        self.add_account(2525)
        [accounts] = self.home.rglob("Vespro.db")
        sessions = accounts.parent / "session"
        if sessions.exists():
            sessions.rmdir()
        sessions.write_text("a file where a folder should be")
        done = self.expect(73, self.send(
            "--subject", "S", "--text", self.write("t.txt", "x"),
            "--list", self.write("l.txt", "a@example.org\n")))
        self.assertIn(str(sessions), done.stderr)
        self.assertEqual(sessions.read_text(), "a file where a folder should be")

    def test_job_that_does_not_fit(self):
        """The home lies on a disk of 1 MB, the attachment is larger."""
        disk = self.folder / "disk"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            print("left out: cannot mount a small disk:", mounted.stderr.strip())
            return self.skipTest("no small disk")
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        self.home = disk / "home"
        self.add_account(2525)
        attachment = self.write("big.bin", os.urandom(2_000_000))
        listed = self.write("l.txt", "a@example.org\n")
        done = self.expect(73, self.send("--subject", "S", "--text", self.write("t.txt", "x"),
                                         "--list", listed, "--attach", attachment))
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn(str(disk), done.stderr)
        self.assertEqual(list((self.home / "session").iterdir()), [])

    def test_list_that_cannot_be_rewritten(self):
        """A limit on the size of files stands for the full disk; the list must survive it whole."""
        content = "".join("a{:05}@example.org\n".format(i % 9000) for i in range(10000))
        listed = self.write("list.txt", content)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (50_000, 50_000))

        done = self.expect(73, self.vespro("list", "dedupe", listed, "--yes", preexec_fn=limit))
        self.assertIn("list.txt", done.stderr)
        self.assertEqual(listed.read_text(), content)
        self.assertEqual([p.name for p in self.folder.iterdir() if p.is_file()], ["list.txt"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
