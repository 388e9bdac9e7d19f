// The compiled part of the URL library, built once into this package.
#include <boost/url/src.hpp>
