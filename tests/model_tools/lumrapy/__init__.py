# A stand-in for the platform's site package, for running generated model scripts: every
# environment read and write, toolbox import and tool call is logged, and the log is printed
# as one JSON line when the script ends.
import atexit
import json
import sys

log = []


class _Environment:
    def __init__(self):
        object.__setattr__(self, "_values", {})

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        value = self._values.get(name, "initial " + name)
        log.append(["get", name, value])
        return value

    def __setattr__(self, name, value):
        log.append(["set", name, value])
        self._values[name] = value


class _Tools:
    def __init__(self, prefix):
        object.__setattr__(self, "_prefix", prefix)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        prefix = self._prefix

        def call(*args, **kwargs):
            log.append(["call", prefix + name, list(args), kwargs])

        return call

    def __setattr__(self, name, value):
        log.append(["set gp", name, value])


env = _Environment()
gp = _Tools("gp.")


def GetParameterAsText(index):
    if index + 1 < len(sys.argv):
        return sys.argv[index + 1]
    return ""


def ImportToolbox(path):
    log.append(["import", path])


def __getattr__(name):
    if name.startswith("__"):
        raise AttributeError(name)
    return _Tools("").__getattr__(name)


atexit.register(lambda: print(json.dumps(log)))
