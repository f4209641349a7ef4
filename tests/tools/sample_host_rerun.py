"""The sample host run twice in one folder, and once in a temporary folder of its own.

The second run in a folder replaces the Demo.ltbx of the first; each run's output marks where
its second process starts; a run that removes its temporary folder says so last and names
nothing that is gone as its result; a Demo.ltbx the host did not make stops the run and keeps
its bytes.

    sample_host_rerun.py <host> <scratch folder>
"""
import os
import re
import shutil
import subprocess
import sys

host, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
folder = os.path.join(scratch, "demo")


def run(*arguments):
    done = subprocess.run([host, *arguments], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines(), done.stderr


def check_second_process(lines):
    starts = [i for i, line in enumerate(lines) if line.startswith("starting a new process: ")]
    marks = [i for i, line in enumerate(lines) if re.match(r"--- process \d+: reopening", line)]
    assert len(starts) == 1 and len(marks) == 1 and starts[0] < marks[0], lines
    # What the second process reads comes after its mark.
    assert lines.index("the reopened toolbox holds what was made") > marks[0], lines


for run_number in (1, 2):
    code, lines, errors = run(folder)
    assert code == 0, (run_number, lines, errors)
    check_second_process(lines)
    replaced = "deleted the Demo.ltbx of an earlier run" in lines
    assert replaced == (run_number == 2), (run_number, lines)
    assert lines[-1] == "the toolbox stays: " + os.path.join(folder, "Demo.ltbx"), lines
    assert os.path.isfile(os.path.join(folder, "Demo.ltbx"))
    # Nothing left beside it: no copy set aside, no temporary file.
    assert [name for name in os.listdir(folder) if name.startswith("Demo")] == ["Demo.ltbx"], os.listdir(folder)

# A temporary folder: the last line says it is removed, and no line names a path inside it
# as something that is there.
code, lines, errors = run()
assert code == 0, (lines, errors)
check_second_process(lines)
match = re.fullmatch(r"removed the temporary folder and its toolbox: (.+)", lines[-1])
assert match, lines
temporary = match.group(1)
assert not os.path.exists(temporary), temporary
assert "made Demo.ltbx" in lines, lines
assert not any(line.startswith("made " + temporary) for line in lines), lines

# A Demo.ltbx of someone else stops the run and stays as it was.
foreign = os.path.join(scratch, "foreign")
os.makedirs(foreign)
with open(os.path.join(foreign, "Demo.ltbx"), "wb") as stray:
    stray.write(b"not a toolbox of this host")
code, lines, errors = run(foreign)
assert code == 1, (lines, errors)
assert "is not one this host made" in errors, errors
with open(os.path.join(foreign, "Demo.ltbx"), "rb") as stray:
    assert stray.read() == b"not a toolbox of this host"

shutil.rmtree(scratch, ignore_errors=True)
