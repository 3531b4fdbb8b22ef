// keeps the window library non-empty while it has no other sources
