# urltestdata and toascii runners
