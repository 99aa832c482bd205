# The two commands of the README, and a few helpers.
.PHONY: run test demo bench format

run:          ## build if needed and start the program (under Xvfb when there is no display)
	bash scripts/run.sh $(ARGS)

test:         ## install what is missing, build, and run every test
	bash scripts/test.sh

demo:         ## a local demo site and a program built for it
	bash scripts/demo.sh

bench:        ## benchmarks (figures, no assertions)
	bash bench/run.sh

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i
