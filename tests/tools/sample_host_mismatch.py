"""The sample host's check fails when the reopened toolbox differs from what it made.

Runs the host on a folder (which keeps the toolbox), changes one parameter's data type in the
archive with Python's zipfile, and runs the host's reopening process on that folder alone: it
must exit 1 and name the parameter.

    sample_host_mismatch.py <host> <scratch folder>
"""
import os
import shutil
import subprocess
import sys
import zipfile

host, folder = sys.argv[1], sys.argv[2]
shutil.rmtree(folder, ignore_errors=True)
made = subprocess.run([host, folder], capture_output=True, text=True)
assert made.returncode == 0, made.stdout + made.stderr

archive = os.path.join(folder, "Demo.ltbx")
with zipfile.ZipFile(archive) as source:
    entries = [(info, source.read(info)) for info in source.infolist()]
changed = archive + ".new"
with zipfile.ZipFile(changed, "w", zipfile.ZIP_DEFLATED) as target:
    for info, data in entries:
        if info.filename == "TextToNumber.tool/tool.content":
            assert b'"GPLong"' in data
            data = data.replace(b'"GPLong"', b'"GPString"')
        target.writestr(info, data)
os.replace(changed, archive)

reopened = subprocess.run([host, "--reopen", folder], capture_output=True, text=True)
assert reopened.returncode == 1, reopened.stdout + reopened.stderr
assert "tool TextToNumber: parameter 2 is out_number GPString output" in reopened.stderr, reopened.stderr
assert "parameter out_number GPString output" in reopened.stdout, reopened.stdout
shutil.rmtree(folder)
