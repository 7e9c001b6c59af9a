# bridge fuzz target
