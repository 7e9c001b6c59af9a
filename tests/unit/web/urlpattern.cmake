# URLPattern and glob unit tests
