#pragma once

#include <cstdint>

/* The refusal shared by the style effects' setters. */

namespace Ovl::Graphics::Effects::Style
{
	/**
	 * @brief Stores the value in the field when accepted; otherwise traces the message as a warning under the tag (the
	 * effect's class name) and keeps the field.
	 * @return whether the value was stored.
	 */
	bool storeChecked (float & field, float value, bool accepted, const char * tag, const char * message);

	/** @copydoc storeChecked */
	bool storeChecked (int32_t & field, int32_t value, bool accepted, const char * tag, const char * message);
}
