# URL parse throughput
