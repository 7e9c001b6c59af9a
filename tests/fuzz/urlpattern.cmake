# urlpattern fuzz target
