# A Python toolbox with a label and an alias, whose list names one tool twice, holds an
# empty item and a tool class that raises when it is made.
import lumrapy


class Toolbox:
    def __init__(self):
        self.label = "Demo Tools"
        self.alias = "demo"
        self.tools = [Clip, Buffer, "", Broken, Buffer]


class Buffer:
    def __init__(self):
        self.label = "Buffer Features"
        self.description = "Buffers the input features."
        self.category = "Proximity"
        self.canRunInBackground = True
        self.helpContext = 42

    def getParameterInfo(self):
        return [lumrapy.Parameter(name="in_features", displayName="Input", datatype="GPString", value="roads"),
                lumrapy.Parameter(name="distance", displayName="Distance", datatype="GPString", value="10")]

    def execute(self, parameters, messages):
        messages.addMessage("buffered " + parameters[0].valueAsText)


class Clip:
    def __init__(self):
        self.label = "Clip Features"
        self.showCommandWindow = True


class Broken:
    def __init__(self):
        raise ValueError("this tool cannot be made")
