/* The member look-up and the checks of an object's member names against the known ones, with their JSON Pointers. */

#include "FastJSON.hpp"

#include <algorithm>

#include "Base/String.hpp"

namespace Ovl::Base::FastJSON
{
	const Json::Value *
	findMember (const Json::Value & data, std::string_view key) noexcept
	{
		/* The library asserts (throws) when a non-object is searched. */
		if ( !data.isObject() )
		{
			return nullptr;
		}

		return data.find(key.data(), key.data() + key.size());
	}

	std::string
	pointerTo (std::string_view objectPath, std::string_view name)
	{
		std::string pointer{objectPath};
		pointer += '/';

		for ( const auto character : name )
		{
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
}
