# A Python toolbox whose list names a tool by a text that would lead out of its folder.
class Toolbox:
    def __init__(self):
        self.tools = ["x/../../Escape", Plain]


class Plain:
    pass
