Dim a()
ReDim a(65535)
