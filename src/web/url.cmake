# URL parser and IDNA sources: target_sources(marlo_web PRIVATE ...)
