# shell vs bare engine baseline
