#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <type_traits>

namespace Ovl::Base::PixelFactory
{
	/** @brief How a colour becomes a single grey value (see Color::luminance()). */
	enum class GrayscaleConversionMode : uint8_t
	{
		Average = 0,
		Rec601Luma = 1,
		Rec709Luma = 2,
		AlternativeLuma = 3,
		Desaturation = 4,
		Decomposition = 5,
		SingleChannel = 6,
		CustomShades = 7
	};

	/** @brief How a drawn colour is combined with the colour already in place (see Color::blend()). */
	enum class DrawPixelMode : uint8_t
	{
		Replace = 0,
		Normal = 1,
		Add = 2,
		Subtract = 3,
		Multiply = 4,
		Divide = 5,
		Screen = 6,
		Overlay = 7,
		Difference = 8,
		Darken = 9,
		Lighten = 10
	};

	/**
	 * @brief An RGBA colour; every component lies in [0, 1].
	 * @note Building a colour from components clamps them; a copy keeps the values.
	 * Pure value type: any thread.
	 */
	template< typename number_t = float >
	requires (std::is_floating_point_v< number_t >)
	class Color final
	{
		public:

			/** @brief Opaque black. */
			constexpr Color () noexcept = default;

			/** @brief Builds an opaque colour, each component clamped to [0, 1]. */
			constexpr
			Color (number_t red, number_t green, number_t blue) noexcept
				: m_data{clampUnit(red), clampUnit(green), clampUnit(blue), 1}
			{

			}

			/** @brief Builds a colour, each component clamped to [0, 1]. */
			constexpr
			Color (number_t red, number_t green, number_t blue, number_t alpha) noexcept
				: m_data{clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)}
			{

			}

			[[nodiscard]] constexpr number_t red () const noexcept { return m_data[0]; }
			[[nodiscard]] constexpr number_t green () const noexcept { return m_data[1]; }
			[[nodiscard]] constexpr number_t blue () const noexcept { return m_data[2]; }
			[[nodiscard]] constexpr number_t alpha () const noexcept { return m_data[3]; }

			/** @brief Component by position: 0 red, 1 green, 2 blue, 3 alpha. The index must be below 4. */
			[[nodiscard]] constexpr number_t operator[] (size_t index) const noexcept { return m_data[index]; }

			/** @brief The four components in order red, green, blue, alpha. */
			[[nodiscard]] constexpr const number_t * data () const noexcept { return m_data.data(); }

			[[nodiscard]] constexpr bool operator== (const Color & other) const noexcept = default;

			/** @brief Clamps a value to [0, 1]; NaN becomes 0. */
			[[nodiscard]]
			static constexpr number_t
			clampUnit (number_t value) noexcept
			{
				if ( !(value > 0) )
				{
					return 0;
				}

				return value > 1 ? number_t{1} : value;
			}

			/** @brief a + (b − a) × t per component, clamped. */
			[[nodiscard]]
			static Color
			linearInterpolation (const Color & colorA, const Color & colorB, number_t factor) noexcept
			{
				if ( &colorA == &colorB )
				{
					return colorA;
				}

				return {
					colorA.m_data[0] + (colorB.m_data[0] - colorA.m_data[0]) * factor,
					colorA.m_data[1] + (colorB.m_data[1] - colorA.m_data[1]) * factor,
					colorA.m_data[2] + (colorB.m_data[2] - colorA.m_data[2]) * factor,
					colorA.m_data[3] + (colorB.m_data[3] - colorA.m_data[3]) * factor
				};
			}

			/** @brief The linear interpolation with the factor eased by (1 − cos(t π)) / 2. */
			[[nodiscard]]
			static Color
			cosineInterpolation (const Color & colorA, const Color & colorB, number_t factor) noexcept
			{
				if ( &colorA == &colorB )
				{
					return colorA;
				}

				constexpr number_t Pi = static_cast< number_t >(3.1415927F);

				return linearInterpolation(colorA, colorB, (1 - std::cos(factor * Pi)) * static_cast< number_t >(0.5));
			}

			/** @brief Interpolates the rows (c00, c10) and (c01, c11) along x by fx, then the results along y by fy. */
			[[nodiscard]]
			static Color
			bilinearInterpolation (const Color & c00, const Color & c10, const Color & c01, const Color & c11, number_t fx, number_t fy) noexcept
			{
				const auto top = linearInterpolation(c00, c10, fx);
				const auto bottom = linearInterpolation(c01, c11, fx);

				return {
					top.m_data[0] + (bottom.m_data[0] - top.m_data[0]) * fy,
					top.m_data[1] + (bottom.m_data[1] - top.m_data[1]) * fy,
					top.m_data[2] + (bottom.m_data[2] - top.m_data[2]) * fy,
					top.m_data[3] + (bottom.m_data[3] - top.m_data[3]) * fy
				};
			}

			/**
			 * @brief The grey value of the colour; alpha never enters it.
			 * @param mode The conversion rule; an unknown value gives 0.
			 * @param parameter Decomposition: above 0 maximum, else minimum. SingleChannel: 0 red, 1 green, else blue.
			 * CustomShades: a quantisation step when above 0.
			 */
			[[nodiscard]]
			number_t
			luminance (GrayscaleConversionMode mode, int parameter = 0) const noexcept
			{
				const auto r = m_data[0];
				const auto g = m_data[1];
				const auto b = m_data[2];

				switch ( mode )
				{
					case GrayscaleConversionMode::Average :
						return (r + g + b) / 3;

					case GrayscaleConversionMode::Rec601Luma :
						return static_cast< number_t >(0.2989) * r + static_cast< number_t >(0.5866) * g + static_cast< number_t >(0.1145) * b;

					case GrayscaleConversionMode::Rec709Luma :
						return static_cast< number_t >(0.2126) * r + static_cast< number_t >(0.7152) * g + static_cast< number_t >(0.0722) * b;

					case GrayscaleConversionMode::AlternativeLuma :
						return static_cast< number_t >(0.222) * r + static_cast< number_t >(0.7067) * g + static_cast< number_t >(0.0713) * b;

					case GrayscaleConversionMode::Desaturation :
						return (std::max({r, g, b}) + std::min({r, g, b})) * static_cast< number_t >(0.5);

					case GrayscaleConversionMode::Decomposition :
						return parameter > 0 ? std::max({r, g, b}) : std::min({r, g, b});

					case GrayscaleConversionMode::SingleChannel :
						return parameter == 0 ? r : (parameter == 1 ? g : b);

					case GrayscaleConversionMode::CustomShades :
					{
						const auto average = (r + g + b) / 3;

						if ( parameter <= 0 )
						{
							return average;
						}

						const auto step = static_cast< number_t >(parameter);

						return std::round(average / step) * step;
					}
				}

				return 0;
			}

			/**
			 * @brief Combines a top colour drawn over a base colour.
			 * @note The blended colour C is mixed into the base by the top alpha × opacity:
			 * A + (C − A) × t, clamped. Replace returns the top colour itself.
			 */
			[[nodiscard]]
			static Color
			blend (const Color & base, const Color & top, DrawPixelMode mode, number_t opacity) noexcept
			{
				const auto & a = base.m_data;
				const auto & b = top.m_data;
				const number_t factor = b[3] * opacity;

				const auto mix = [&a, factor] (const Color & blended, bool keepAlpha) -> Color {
					const auto & c = blended.m_data;

					return {
						a[0] + (c[0] - a[0]) * factor,
						a[1] + (c[1] - a[1]) * factor,
						a[2] + (c[2] - a[2]) * factor,
						keepAlpha ? a[3] : a[3] + (c[3] - a[3]) * factor
					};
				};

				const auto perComponent = [&a, &b] (auto operation, number_t alpha) -> Color {
					return {operation(a[0], b[0]), operation(a[1], b[1]), operation(a[2], b[2]), alpha};
				};

				switch ( mode )
				{
					case DrawPixelMode::Replace :
						return top;

					case DrawPixelMode::Normal :
						if ( &base == &top )
						{
							return base;
						}

						return mix(Color{b[0], b[1], b[2], b[3]}, false);

					case DrawPixelMode::Add :
						return mix(perComponent([] (number_t x, number_t y) { return x + y; }, a[3] + b[3]), false);

					case DrawPixelMode::Subtract :
						return mix(perComponent([] (number_t x, number_t y) { return x - y; }, a[3] - b[3]), false);

					case DrawPixelMode::Multiply :
						return mix(perComponent([] (number_t x, number_t y) { return x * y; }, a[3] * b[3]), false);

					case DrawPixelMode::Divide :
						return mix(perComponent([] (number_t x, number_t y) { return y > 0 ? x / y : number_t{0}; }, a[3]), true);

					case DrawPixelMode::Screen :
						return mix(perComponent([] (number_t x, number_t y) { return 1 - (1 - y) * (1 - x); }, a[3] * b[3]), false);

					case DrawPixelMode::Overlay :
						return mix(perComponent([] (number_t x, number_t y) { return x < static_cast< number_t >(0.5) ? 2 * x * y : 1 - 2 * (1 - x) * (1 - y); }, a[3] * b[3]), false);

					case DrawPixelMode::Difference :
						return mix(perComponent([] (number_t x, number_t y) { return std::max(x, y) - std::min(x, y); }, a[3] * b[3]), false);

					case DrawPixelMode::Darken :
						return mix(perComponent([] (number_t x, number_t y) { return std::min(x, y); }, a[3] * b[3]), false);

					case DrawPixelMode::Lighten :
						return mix(perComponent([] (number_t x, number_t y) { return std::max(x, y); }, a[3] * b[3]), false);
				}

				return base;
			}

		private:

			std::array< number_t, 4 > m_data{0, 0, 0, 1};
	};

	/**
	 * @brief Writes "Color(r, g, b, a)" with 4 fixed decimals, the last three right-aligned in 6 characters.
	 * @note The stream's formatting flags are restored afterwards.
	 */
	template< typename number_t >
	std::ostream &
	operator<< (std::ostream & out, const Color< number_t > & color)
	{
		const auto flags = out.flags();
		const auto precision = out.precision();

		out << std::fixed << std::setprecision(4)
			<< "Color(" << color.red()
			<< ", " << std::setw(6) << color.green()
			<< ", " << std::setw(6) << color.blue()
			<< ", " << std::setw(6) << color.alpha() << ')';

		out.flags(flags);
		out.precision(precision);

		return out;
	}

	inline constexpr Color< float > Black{0.0F, 0.0F, 0.0F, 1.0F};
	inline constexpr Color< float > White{1.0F, 1.0F, 1.0F, 1.0F};
	inline constexpr Color< float > Red{1.0F, 0.0F, 0.0F, 1.0F};
	inline constexpr Color< float > Cyan{0.0F, 1.0F, 1.0F, 1.0F};
	inline constexpr Color< float > Magenta{1.0F, 0.0F, 1.0F, 1.0F};
	inline constexpr Color< float > TranslucentDarkGrey{0.25F, 0.25F, 0.25F, 0.5F};
	inline constexpr Color< float > Transparent{0.0F, 0.0F, 0.0F, 0.0F};

	/** @brief The sRGB decoding curve: x / 12.92 up to 0.04045, else ((x + 0.055) / 1.055)^2.4. No clamping. */
	[[nodiscard]]
	inline
	float
	sRGBToLinear (float value) noexcept
	{
		if ( value <= 0.04045F )
		{
			return value / 12.92F;
		}

		return std::pow((value + 0.055F) / 1.055F, 2.4F);
	}

	/** @brief The sRGB encoding curve; 0 at or below 0 (and for NaN), 1 at or above 1. */
	[[nodiscard]]
	inline
	float
	linearToSRGB (float value) noexcept
	{
		if ( !(value > 0.0F) )
		{
			return 0.0F;
		}

		if ( value >= 1.0F )
		{
			return 1.0F;
		}

		if ( value <= 0.0031308F )
		{
			return 12.92F * value;
		}

		return 1.055F * std::pow(value, 0.41666666F) - 0.055F;
	}

	namespace Internal
	{
		/** @brief The byte tables of the sRGB transfer, built once on first use and only read afterwards. */
		struct SRGBTables final
		{
			/** @brief Bit pattern of 2^−13, where the start table begins. */
			static constexpr uint32_t StartBits = 0x39000000U;
			/** @brief One start entry per 1/32 of an octave: the mantissa bits above the low 18. */
			static constexpr uint32_t StartShift = 18;
			static constexpr size_t StartEntries = 416;

			std::array< float, 256 > decode{};
			std::array< float, 255 > thresholds{};
			std::array< uint8_t, StartEntries > start{};

			SRGBTables () noexcept
			{
				for ( size_t index = 0; index < decode.size(); ++index )
				{
					decode[index] = sRGBToLinear(static_cast< float >(index) / 255.0F);
				}

				for ( size_t index = 0; index < thresholds.size(); ++index )
				{
					thresholds[index] = sRGBToLinear((static_cast< float >(index) + 0.5F) / 255.0F);
				}

				for ( uint32_t index = 0; index < StartEntries; ++index )
				{
					const auto bound = std::bit_cast< float >(StartBits + (index << StartShift));
					const auto notAbove = std::upper_bound(thresholds.begin(), thresholds.end(), bound);

					start[index] = static_cast< uint8_t >(notAbove - thresholds.begin());
				}
			}

			[[nodiscard]]
			static const SRGBTables &
			instance () noexcept
			{
				static const SRGBTables tables;

				return tables;
			}
		};
	}

	/** @brief The linear value of an sRGB byte (a table look-up). Any thread. */
	[[nodiscard]]
	inline
	float
	sRGBByteToLinear (uint8_t value) noexcept
	{
		return Internal::SRGBTables::instance().decode[value];
	}

	/** @brief The 256 linear values of the sRGB bytes, for loops that decode many bytes. Any thread. */
	[[nodiscard]]
	inline
	const float *
	sRGBByteDecodeTable () noexcept
	{
		return Internal::SRGBTables::instance().decode.data();
	}

	/** @brief The sRGB byte nearest to a linear value, without a power function. Any thread. */
	[[nodiscard]]
	inline
	uint8_t
	linearToSRGBByte (float value) noexcept
	{
		if ( !(value > 0.0F) )
		{
			return 0;
		}

		if ( value >= 1.0F )
		{
			return 255;
		}

		const auto & tables = Internal::SRGBTables::instance();

		uint32_t candidate = 0;

		if ( value >= std::bit_cast< float >(Internal::SRGBTables::StartBits) )
		{
			candidate = tables.start[(std::bit_cast< uint32_t >(value) - Internal::SRGBTables::StartBits) >> Internal::SRGBTables::StartShift];

			if ( candidate == 255 )
			{
				return 255;
			}
		}

		for ( ; candidate < tables.thresholds.size(); ++candidate )
		{
			if ( value < tables.thresholds[candidate] )
			{
				return static_cast< uint8_t >(candidate);
			}
		}

		return 255;
	}
}
