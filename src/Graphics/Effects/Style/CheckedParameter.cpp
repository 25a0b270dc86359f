/*
 * Gives the style effects one way to accept or refuse a parameter: the caller evaluates the
 * condition, and both overloads pass it on to one template.
 */
#include "CheckedParameter.hpp"

#include "Tracer.hpp"

namespace Ovl::Graphics::Effects::Style
{
	namespace
	{
		template< typename value_t >
		bool
		store (value_t & field, value_t value, bool accepted, const char * tag, const char * message)
		{
			// The field is untouched on refusal, so the last accepted value stays in force.
			if ( !accepted )
			{
				TraceWarning{tag} << message;

				return false;
			}

			field = value;

			return true;
		}
	}

	bool
	storeChecked (float & field, float value, bool accepted, const char * tag, const char * message)
	{
		return store(field, value, accepted, tag, message);
	}

	bool
	storeChecked (int32_t & field, int32_t value, bool accepted, const char * tag, const char * message)
	{
		return store(field, value, accepted, tag, message);
	}
}
