# A Python toolbox without label or alias, with one tool.
class Toolbox:
    def __init__(self):
        self.tools = [Only]


class Only:
    def __init__(self):
        self.description = "The only tool."
