# How gunicorn serves the upload page (gunicorn -c gunicorn.conf.py app:app).
#
# Threaded workers: a request is read and answered by one of a worker's threads, so a
# client that sends its body slowly holds one thread, never a whole worker, and GET /
# is answered meanwhile. In front of the page nginx (nginx-site.conf) takes each body
# whole before passing it on, so slow clients do not reach gunicorn at all.
worker_class = "gthread"
workers = 2
threads = 16
# Loopback only: nginx, on the same machine, is what the world talks to.
bind = "127.0.0.1:8000"
