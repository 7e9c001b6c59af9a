# url fuzz target
