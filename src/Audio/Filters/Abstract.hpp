#pragma once

#include "Audio/AbstractObject.hpp"

namespace Ovl::Audio::Filters
{
	/**
	 * @brief The base of the EFX filters (low-pass, high-pass, band-pass): owns one OpenAL filter object, whose gains
	 * live in OpenAL only. A source applies a filter on its direct path or, through an effect slot, on a send.
	 * @note Without EFX every setter does nothing and every getter answers 0; without an audio system the filter has
	 * no name. The thread that drives the sources, with the context current.
	 */
	class Abstract : public AbstractObject
	{
		public:

			~Abstract () override;

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			/** @brief Whether EFX is installed and OpenAL knows the name as a filter. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief Writes every gain of the filter back to 1 (nothing without EFX). */
			virtual void resetProperties () noexcept = 0;

		protected:

			/** @brief Generates the OpenAL filter name (an Error trace when it cannot). */
			Abstract () noexcept;

			/** @brief Gives the new filter its type; failureText is the Error traced under className when refused. */
			void assignType (int filterType, const char * className, const char * failureText) noexcept;

			/** @brief Writes a gain in [0, 1]; anything else (NaN included) warns "Gain must be between 0 and 1." under className. */
			void setGainParameter (const char * className, int parameter, float value) noexcept;

			/** @brief Writes a value without a check (reset values). */
			void writeFloat (int parameter, float value) noexcept;

			/** @brief Reads a value from OpenAL; 0 without EFX. */
			[[nodiscard]]
			float readFloat (int parameter) const noexcept;
	};
}
