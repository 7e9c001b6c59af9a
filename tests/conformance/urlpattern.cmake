# urlpatterntestdata runner
