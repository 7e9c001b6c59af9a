# URL unit tests
