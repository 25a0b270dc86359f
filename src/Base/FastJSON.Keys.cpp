/* The member look-up and the checks of an object's member names against the known ones, with their JSON Pointers. */

#include "FastJSON.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Base/String.hpp"

namespace Ovl::Base::FastJSON
{
	// Tests member names against known lists and merges the verdicts of several readers.
	// appendUnknownMembers fills one reader's list, with paths built by pointerTo;
	// appendUnknownToAll takes such lists and keeps what all of them reject. Both only append to
	// the caller's vector, so earlier entries stay.
	const Json::Value *
	findMember (const Json::Value & data, std::string_view key) noexcept
	{
		/* The library asserts (throws) when a non-object is searched. */
		if ( !data.isObject() )
		{
			return nullptr;
		}

		// The key goes in as a begin and end pair because a string_view need not end in a null
		// character.
		return data.find(key.data(), key.data() + key.size());
	}

	std::string
	pointerTo (std::string_view objectPath, std::string_view name)
	{
		std::string pointer{objectPath};
		pointer += '/';

		for ( const auto character : name )
		{
			// One pass over the name keeps an escape from being escaped again: "a/b~c" under "/x"
			// gives "/x/a~1b~0c".
			if ( character == '~' )
			{
				pointer += "~0";
			}
			else if ( character == '/' )
			{
				pointer += "~1";
			}
			else
			{
				pointer += character;
			}
		}

		return pointer;
	}

	void
	appendUnknownMembers (const Json::Value & object, std::span< const std::string_view > known, std::string_view objectPath, std::vector< UnknownMember > & found)
	{
		if ( !object.isObject() )
		{
			return;
		}

		for ( auto member = object.begin(); member != object.end(); ++member )
		{
			const char * end = nullptr;
			const char * begin = member.memberName(&end);
			const std::string_view name{begin, static_cast< size_t >(end - begin)};

			if ( std::ranges::find(known, name) != known.end() )
			{
				continue;
			}

			found.push_back({pointerTo(objectPath, name), std::string{String::nearestName(name, known)}});
		}
	}

	void
	appendUnknownToAll (std::span< const std::vector< UnknownMember > > perReader, std::vector< UnknownMember > & found)
	{
		/* Each reader's unknown paths, with the nearest name it gives. */
		std::vector< std::unordered_map< std::string_view, std::string_view > > byPath(perReader.size());

		for ( size_t reader = 0; reader < perReader.size(); ++reader )
		{
			for ( const auto & member : perReader[reader] )
			{
				// Both views point into the strings of perReader, which must stay unchanged until
				// the function returns.
				byPath[reader].emplace(member.path, member.nearest);
			}
		}

		/* The member itself, or an object it lies in (each shorter path ending before a "/"). */
		const auto names = [] (const std::unordered_map< std::string_view, std::string_view > & paths, std::string_view path) {
			// For "/a/b" this tries "/a/b", then "/a", and stops when the slash found is at 0.
			for ( auto end = path.size(); end != std::string_view::npos && end > 0; end = path.rfind('/', end - 1) )
			{
				if ( paths.contains(path.substr(0, end)) )
				{
					return true;
				}
			}

			return false;
		};

		std::unordered_set< std::string_view > appended;

		for ( const auto & members : perReader )
		{
			for ( const auto & member : members )
			{
				// If one reader lists "/a" and another "/a/b", only "/a/b" is kept: the second
				// reader does not reject "/a" itself.
				if ( appended.contains(member.path) || !std::ranges::all_of(byPath, [&] (const auto & paths) { return names(paths, member.path); }) )
				{
					continue;
				}

				appended.insert(member.path);

				UnknownMember kept{member.path, {}};

				for ( const auto & paths : byPath )
				{
					// An empty suggestion is passed over so that a later reader can still supply
					// one.
					if ( const auto same = paths.find(member.path); same != paths.end() && !same->second.empty() )
					{
						kept.nearest = same->second;

						break;
					}
				}

				found.push_back(std::move(kept));
			}
		}
	}
}
