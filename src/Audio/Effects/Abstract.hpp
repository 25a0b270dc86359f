#pragma once

#include <cstdint>

#include "Audio/AbstractObject.hpp"
#include "Base/Math/Vector.hpp"

namespace Ovl::Audio::Effects
{
	/**
	 * @brief The base of the EFX effects: owns one OpenAL effect object, whose parameters live in OpenAL only (every
	 * getter asks it). Setters refuse NaN and out-of-range values with a Warning under the class's name.
	 * @note Without EFX every setter does nothing and every getter answers its neutral value; without an audio system
	 * the effect has no name. The thread that drives the sources, with the context current.
	 */
	class Abstract : public AbstractObject
	{
		public:

			~Abstract () override;

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			/** @brief Whether EFX is installed and OpenAL knows the name as an effect. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief Writes the effect's reset values, one call per parameter (nothing without EFX). */
			virtual void resetProperties () noexcept = 0;

		protected:

			/** @brief Generates the OpenAL effect name (an Error trace when it cannot). */
			Abstract () noexcept;

			/**
			 * @brief Gives the new effect its type (called by the concrete constructor).
			 * @param effectType The EFX effect type.
			 * @param className The trace tag.
			 * @param failureText The Error text of a refused type.
			 */
			void assignType (int effectType, const char * className, const char * failureText) noexcept;

			/** @brief Writes a float parameter when it lies in [minimum, maximum], else warns "<label> must be between <minimum> and <maximum>.". */
			void setFloat (const char * className, int parameter, float value, float minimum, float maximum, const char * label) noexcept;

			/** @brief Writes an int parameter when it lies in [minimum, maximum], else warns as setFloat(). */
			void setInt (const char * className, int parameter, int value, int minimum, int maximum, const char * label) noexcept;

			/** @brief Writes an int (bools and enumerations) without a range check. */
			void writeInt (int parameter, int value) noexcept;

			/** @brief Writes a float without a range check (reset values). */
			void writeFloat (int parameter, float value) noexcept;

			/** @brief Writes a pan vector when it is finite and of length 1 at most, else warns under className. */
			void setPan (const char * className, int parameter, const Base::Math::Vector< 3, float > & pan) noexcept;

			/** @brief Writes a vector without a check (reset values). */
			void writeVector (int parameter, const Base::Math::Vector< 3, float > & vector) noexcept;

			[[nodiscard]]
			float readFloat (int parameter) const noexcept;

			[[nodiscard]]
			int readInt (int parameter) const noexcept;

			[[nodiscard]]
			Base::Math::Vector< 3, float > readVector (int parameter) const noexcept;

			/** @brief The three-valued enumerations: 1 and 2 as such, anything else 0. */
			[[nodiscard]]
			static constexpr int
			threeValued (int value) noexcept
			{
				return value == 1 || value == 2 ? value : 0;
			}
	};
}
