#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <type_traits>

#include "Logging.hpp"
#include "PortableRandom.hpp"

namespace Ovl::Base
{
	/**
	 * @brief Fresh randomness for every run: the system random device ("/dev/urandom")
	 * and an engine seeded once from it at construction.
	 * @note Callers draw from engine() with the PortableRandom functions (or draw() for
	 * the value type). A randomizer is never re-seeded and belongs to one thread.
	 */
	template< typename value_t = uint32_t, typename engine_t = std::mt19937 >
	class Randomizer final
	{
		static_assert(std::is_same_v< value_t, float > || std::is_unsigned_v< value_t >, "Randomizer draws unsigned integers or floats.");

		public:

			/**
			 * @brief Opens the random device and seeds the engine with one 32-bit value from it.
			 * @note When the device cannot be opened, an Error is logged under "Randomizer" and
			 * the seed comes from the high-resolution clock instead.
			 */
			Randomizer ()
			{
				try
				{
					m_device.emplace("/dev/urandom");
					m_engine.seed(static_cast< uint32_t >((*m_device)()));
				}
				catch ( const std::exception & exception )
				{
					m_device.reset();

					Logging::log(Severity::Error, "Randomizer",
						std::string{"Unable to read the system random device, seeding from the clock: "} + exception.what());

					const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
					m_engine.seed(static_cast< uint32_t >(ticks ^ (ticks >> 32)));
				}
			}

			Randomizer (const Randomizer &) = delete;
			Randomizer (Randomizer &&) = delete;
			Randomizer & operator= (const Randomizer &) = delete;
			Randomizer & operator= (Randomizer &&) = delete;
			~Randomizer () = default;

			/** @brief Gives access to the seeded engine. */
			[[nodiscard]]
			engine_t & engine () noexcept { return m_engine; }

			/** @brief Returns whether the system random device is open. */
			[[nodiscard]]
			bool hasDevice () const noexcept { return m_device.has_value(); }

			/**
			 * @brief Draws a value between two bounds (either order): closed range for integers,
			 * half-open range for floats.
			 */
			[[nodiscard]]
			value_t
			draw (value_t a, value_t b)
			{
				if constexpr ( std::is_floating_point_v< value_t > )
				{
					return PortableRandom::uniformReal(m_engine, a, b);
				}
				else
				{
					return PortableRandom::uniformInteger< value_t >(m_engine, a, b);
				}
			}

		private:

			std::optional< std::random_device > m_device;
			engine_t m_engine;
	};
}
