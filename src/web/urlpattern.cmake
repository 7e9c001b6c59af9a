# URLPattern and glob sources: target_sources(marlo_web PRIVATE ...)
