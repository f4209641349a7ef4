"""A stand-in for the framework's Python package, for the tests of the embedded host only.

It holds what the test toolboxes and scripts use: the Parameter description that
getParameterInfo returns, the message functions of a running tool and the parameter texts
of a running script.
"""

import sys

import _vornhost


class Parameter:
    def __init__(self, name=None, displayName=None, direction="Input", datatype=None,
                 parameterType="Required", value=None, symbology=None):
        self.name = name
        self.displayName = displayName
        self.direction = direction
        self.datatype = datatype
        self.parameterType = parameterType
        self.value = value
        self.symbology = symbology


def AddMessage(text):
    _vornhost.add_message(0, text)


def AddWarning(text):
    _vornhost.add_message(1, text)


def AddError(text):
    _vornhost.add_message(2, text)


def GetParameterAsText(index):
    arguments = sys.argv[1:]
    return arguments[index] if 0 <= index < len(arguments) else ""
