# A Python toolbox whose module raises while it loads.
raise RuntimeError("the toolbox module refuses to load")
