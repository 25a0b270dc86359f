#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "Base/Math/Space2D/AARectangle.hpp"
#include "Base/ThreadPool.hpp"
#include "Color.hpp"
#include "Pixmap.hpp"
#include "ReductionKernel.hpp"

namespace Ovl::Base::PixelFactory
{
	/** @brief Interpolation used by Processor::resize(). */
	enum class FilteringMode : uint8_t
	{
		Nearest = 0,
		Linear = 1,
		Cubic = 2
	};

	/**
	 * @brief Static functions that derive pixmaps from pixmaps: channel conversions, crop, transparent-colour fill,
	 * resizing and resampling.
	 * @note Sources are never changed (except by fillTransparentColour). Functions with a thread pool split their
	 * work by pixels or rows (null runs on the calling thread); the result is the same either way. No function logs but
	 * the pixmap's own refusal of a size: a conversion whose output the pixmap refuses returns the empty pixmap and writes nothing.
	 * The float instance has the four channel-mode conversions only.
	 */
	template< PixelElement data_t, typename dimension_t = uint32_t >
	class Processor final
	{
		public:

			using PixmapType = Pixmap< data_t, dimension_t >;

			/** @brief One level of the transparent-colour pyramid: packed RGB colours and a known mask. */
			struct FillLevel
			{
				size_t width{0};
				size_t height{0};
				std::vector< uint8_t > colours;
				std::vector< uint8_t > known;
			};

			Processor () = delete;

			/** @brief Reverses the row order in place (row r becomes row height − 1 − r). */
			static void
			flipRows (PixmapType & pixmap) noexcept
			{
				if ( !pixmap.isValid() )
				{
					return;
				}

				const auto rowElements = pixmap.rowElementCount();

				for ( dimension_t top = 0, bottom = pixmap.height() - 1; top < bottom; ++top, --bottom )
				{
					std::swap_ranges(pixmap.row(top), pixmap.row(top) + rowElements, pixmap.row(bottom));
				}
			}

			/** @brief A Grayscale pixmap of the luminance of each pixel; empty for an invalid source. */
			[[nodiscard]]
			static PixmapType
			toGrayscale (const PixmapType & source, GrayscaleConversionMode mode, int parameter = 0, ThreadPool * threadPool = nullptr)
			{
				if ( auto unchanged = unconverted(source, ChannelMode::Grayscale) )
				{
					return std::move(*unchanged);
				}

				PixmapType output{source.width(), source.height(), ChannelMode::Grayscale};

				if ( !output.isValid() )
				{
					return {};
				}

				auto * elements = output.data().data();

				const auto body = [&source, elements, mode, parameter] (size_t index) {
					elements[index] = Internal::toElement< data_t >(source.pixel(index).luminance(mode, parameter));
				};

				forEachIndex(threadPool, source.pixelCount(), body);

				output.markEverythingUpdated();

				return output;
			}

			/** @brief A GrayscaleAlpha pixmap: the luminance and the alpha of each pixel; empty for an invalid source. */
			[[nodiscard]]
			static PixmapType
			toGrayscaleAlpha (const PixmapType & source, GrayscaleConversionMode mode, int parameter = 0)
			{
				if ( auto unchanged = unconverted(source, ChannelMode::GrayscaleAlpha) )
				{
					return std::move(*unchanged);
				}

				PixmapType output{source.width(), source.height(), ChannelMode::GrayscaleAlpha};

				if ( !output.isValid() )
				{
					return {};
				}

				auto * elements = output.data().data();

				for ( size_t index = 0; index < source.pixelCount(); ++index )
				{
					const auto colour = source.pixel(index);

					elements[index * 2] = Internal::toElement< data_t >(colour.luminance(mode, parameter));
					elements[index * 2 + 1] = Internal::toElement< data_t >(colour.alpha());
				}

				return output;
			}

			/** @brief An RGB pixmap: grey expands to three channels, alpha is dropped; empty for an invalid source. */
			[[nodiscard]]
			static PixmapType
			toRGB (const PixmapType & source)
			{
				if ( auto unchanged = unconverted(source, ChannelMode::RGB) )
				{
					return std::move(*unchanged);
				}

				PixmapType output{source.width(), source.height(), ChannelMode::RGB};

				/* A size the pixmap refused (four channels past its elements) leaves nothing to write into. */
				if ( !output.isValid() )
				{
					return {};
				}

				for ( size_t index = 0; index < source.pixelCount(); ++index )
				{
					output.setPixel(index, source.pixel(index));
				}

				return output;
			}

			/** @brief An RGBA pixmap; a source without alpha gets the given alpha (clamped to [0, 1]). Empty for an invalid source. */
			[[nodiscard]]
			static PixmapType
			toRGBA (const PixmapType & source, float alpha = 1.0F)
			{
				if ( auto unchanged = unconverted(source, ChannelMode::RGBA) )
				{
					return std::move(*unchanged);
				}

				const auto clampedAlpha = Color< float >::clampUnit(alpha);
				const bool sourceHasAlpha = source.channelMode() == ChannelMode::GrayscaleAlpha;
				PixmapType output{source.width(), source.height(), ChannelMode::RGBA};

				/* A size the pixmap refused (four channels past its elements) leaves nothing to write into. */
				if ( !output.isValid() )
				{
					return {};
				}

				for ( size_t index = 0; index < source.pixelCount(); ++index )
				{
					const auto colour = source.pixel(index);

					output.setPixel(index, sourceHasAlpha ? colour : Color< float >{colour.red(), colour.green(), colour.blue(), clampedAlpha});
				}

				return output;
			}

			/** @brief Swaps red and blue (RGB, RGBA), or reverses all four RGBA channels; grey pixmaps are copied. */
			[[nodiscard]]
			static PixmapType
			swapChannels (const PixmapType & source, bool reverseAll = false)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				PixmapType output = source;

				if ( !source.isValid() )
				{
					return output;
				}

				auto & elements = output.data();

				switch ( source.channelMode() )
				{
					case ChannelMode::RGB :
						for ( size_t index = 0; index < elements.size(); index += 3 )
						{
							std::swap(elements[index], elements[index + 2]);
						}
						break;

					case ChannelMode::RGBA :
						for ( size_t index = 0; index < elements.size(); index += 4 )
						{
							if ( reverseAll )
							{
								std::reverse(elements.begin() + static_cast< ptrdiff_t >(index), elements.begin() + static_cast< ptrdiff_t >(index + 4));
							}
							else
							{
								std::swap(elements[index], elements[index + 2]);
							}
						}
						break;

					default :
						break;
				}

				return output;
			}

			/** @brief A Grayscale pixmap of one channel by meaning; a missing alpha reads as opaque. Empty for an invalid source. */
			[[nodiscard]]
			static PixmapType
			extractChannel (const PixmapType & source, Channel channel)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !source.isValid() )
				{
					return {};
				}

				const bool alpha = channel == Channel::Alpha;
				size_t position = 0;

				switch ( source.channelMode() )
				{
					case ChannelMode::Grayscale :
						if ( !alpha )
						{
							return source;
						}

						return PixmapType{source.width(), source.height(), ChannelMode::Grayscale, White};

					case ChannelMode::GrayscaleAlpha :
						position = alpha ? 1 : 0;
						break;

					case ChannelMode::RGB :
						if ( alpha )
						{
							return PixmapType{source.width(), source.height(), ChannelMode::Grayscale, White};
						}

						position = static_cast< size_t >(channel);
						break;

					case ChannelMode::RGBA :
						position = static_cast< size_t >(channel);
						break;
				}

				PixmapType output{source.width(), source.height(), ChannelMode::Grayscale};

				if ( !output.isValid() )
				{
					return {};
				}

				const auto channels = source.channelCount();
				const auto * input = source.data().data();
				auto * elements = output.data().data();

				for ( size_t index = 0; index < source.pixelCount(); ++index )
				{
					elements[index] = input[index * channels + position];
				}

				output.markEverythingUpdated();

				return output;
			}

			/**
			 * @brief Copies a rectangle of the source into the output (a different pixmap), row by row.
			 * @return False for an invalid source, an empty rectangle, or a rectangle that starts or ends outside the source.
			 */
			static bool
			crop (const PixmapType & source, const Math::Space2D::AARectangle< dimension_t > & rectangle, PixmapType & output)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !source.isValid() || rectangle.left >= rectangle.right || rectangle.top >= rectangle.bottom )
				{
					return false;
				}

				/* A rectangle reaching past the right or bottom edge is refused rather than read out of bounds. */
				if ( rectangle.left >= source.width() || rectangle.top >= source.height() || rectangle.right > source.width() || rectangle.bottom > source.height() )
				{
					return false;
				}

				const auto width = rectangle.right - rectangle.left;
				const auto height = rectangle.bottom - rectangle.top;

				if ( !output.initialize(width, height, source.channelMode()) )
				{
					return false;
				}

				const auto channels = source.channelCount();
				const auto rowElements = static_cast< size_t >(width) * channels;

				for ( dimension_t row = 0; row < height; ++row )
				{
					std::memcpy(output.row(row), source.row(rectangle.top + row) + static_cast< size_t >(rectangle.left) * channels, rowElements);
				}

				return true;
			}

			/**
			 * @brief Gives transparent texels of an RGBA pixmap the colour of their nearest opaque surroundings (pull-push); alpha is kept.
			 * @return False for an invalid pixmap, a zero threshold or a mode other than RGBA.
			 */
			static bool
			fillTransparentColour (PixmapType & pixmap, uint8_t threshold)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !pixmap.isValid() || threshold == 0 || pixmap.channelMode() != ChannelMode::RGBA )
				{
					return false;
				}

				const auto pixels = pixmap.pixelCount();
				auto * elements = pixmap.data().data();

				std::vector< FillLevel > levels;
				levels.reserve(64);

				auto & base = levels.emplace_back();
				base.width = pixmap.width();
				base.height = pixmap.height();
				base.colours.resize(pixels * 3);
				base.known.resize(pixels);

				size_t knownCount = 0;

				for ( size_t index = 0; index < pixels; ++index )
				{
					std::memcpy(base.colours.data() + index * 3, elements + index * 4, 3);
					base.known[index] = elements[index * 4 + 3] >= threshold ? 1 : 0;
					knownCount += base.known[index];
				}

				if ( knownCount == 0 || knownCount == pixels )
				{
					return true;
				}

				while ( levels.back().width >= 2 || levels.back().height >= 2 )
				{
					auto coarser = pullLevel(levels.back());
					levels.push_back(std::move(coarser));
				}

				for ( size_t level = levels.size() - 1; level-- > 0; )
				{
					auto & fine = levels[level];
					const auto & coarse = levels[level + 1];

					for ( size_t y = 0; y < fine.height; ++y )
					{
						for ( size_t x = 0; x < fine.width; ++x )
						{
							const auto index = y * fine.width + x;

							if ( fine.known[index] != 0 )
							{
								continue;
							}

							const auto coarseIndex = (y / 2) * coarse.width + (x / 2);

							std::memcpy(fine.colours.data() + index * 3, coarse.colours.data() + coarseIndex * 3, 3);
							fine.known[index] = 1;
						}
					}
				}

				for ( size_t index = 0; index < pixels; ++index )
				{
					if ( elements[index * 4 + 3] < threshold )
					{
						std::memcpy(elements + index * 4, levels[0].colours.data() + index * 3, 3);
					}
				}

				pixmap.markEverythingUpdated();

				return true;
			}

			/** @brief The next coarser level: each pixel the rounded mean of the known pixels of its 2 × 2 block. */
			[[nodiscard]]
			static FillLevel
			pullLevel (const FillLevel & level)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				FillLevel coarse;
				coarse.width = (level.width + 1) / 2;
				coarse.height = (level.height + 1) / 2;
				coarse.colours.assign(coarse.width * coarse.height * 3, 0);
				coarse.known.assign(coarse.width * coarse.height, 0);

				for ( size_t y = 0; y < coarse.height; ++y )
				{
					for ( size_t x = 0; x < coarse.width; ++x )
					{
						double sums[3]{0.0, 0.0, 0.0};
						size_t count = 0;

						for ( size_t fineY = 2 * y; fineY < std::min(2 * y + 2, level.height); ++fineY )
						{
							for ( size_t fineX = 2 * x; fineX < std::min(2 * x + 2, level.width); ++fineX )
							{
								const auto index = fineY * level.width + fineX;

								if ( level.known[index] == 0 )
								{
									continue;
								}

								for ( size_t channel = 0; channel < 3; ++channel )
								{
									sums[channel] += level.colours[index * 3 + channel];
								}

								++count;
							}
						}

						if ( count == 0 )
						{
							continue;
						}

						const auto index = y * coarse.width + x;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							coarse.colours[index * 3 + channel] = static_cast< uint8_t >(std::round(sums[channel] / static_cast< double >(count)));
						}

						coarse.known[index] = 1;
					}
				}

				return coarse;
			}

			/** @brief A resized copy; a copy for an unchanged size, an empty pixmap on failure. */
			[[nodiscard]]
			static PixmapType
			resize (const PixmapType & source, dimension_t width, dimension_t height, FilteringMode mode = FilteringMode::Linear, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				PixmapType output;

				if ( !resize(source, width, height, output, mode, threadPool) )
				{
					return {};
				}

				return output;
			}

			/**
			 * @brief Resizes into the output (a different pixmap unless the size is unchanged) with a filter.
			 * @return False for an invalid source or an output that cannot be initialised.
			 */
			static bool
			resize (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, FilteringMode mode, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !source.isValid() )
				{
					return false;
				}

				if ( width == source.width() && height == source.height() )
				{
					if ( &output != &source )
					{
						output = source;
					}

					return true;
				}

				if ( !output.initialize(width, height, source.channelMode()) )
				{
					return false;
				}

				switch ( mode )
				{
					case FilteringMode::Nearest :
						resizeNearest(source, width, height, output, threadPool);
						break;

					case FilteringMode::Linear :
						resizeLinear(source, width, height, output, threadPool);
						break;

					case FilteringMode::Cubic :
						resizeCubic(source, width, height, output, threadPool);
						break;
				}

				return true;
			}

			/** @brief Nearest-neighbour resize into an output already initialised to width × height in the source's mode. */
			static void
			resizeNearest (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				const auto scaleX = static_cast< float >(source.width() - 1) / static_cast< float >(width);
				const auto scaleY = static_cast< float >(source.height() - 1) / static_cast< float >(height);
				const auto channels = source.channelCount();
				const auto lastColumn = static_cast< size_t >(source.width() - 1);
				const auto lastRow = static_cast< size_t >(source.height() - 1);

				forEachIndex(threadPool, height, [&] (size_t y) {
					const auto sourceRow = std::min(static_cast< size_t >(std::round(static_cast< float >(y) * scaleY)), lastRow);
					const auto * input = source.row(static_cast< dimension_t >(sourceRow));
					auto * target = output.row(static_cast< dimension_t >(y));

					for ( size_t x = 0; x < width; ++x )
					{
						const auto column = std::min(static_cast< size_t >(std::round(static_cast< float >(x) * scaleX)), lastColumn);

						std::memcpy(target + x * channels, input + column * channels, channels);
					}
				});
			}

			/** @brief Bilinear resize (values truncated) into an output already initialised to width × height in the source's mode. */
			static void
			resizeLinear (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				const auto scaleX = static_cast< float >(source.width() - 1) / static_cast< float >(width);
				const auto scaleY = static_cast< float >(source.height() - 1) / static_cast< float >(height);
				const auto channels = source.channelCount();

				/* Column positions are the same for every row. */
				std::vector< size_t > columns0(width);
				std::vector< size_t > columns1(width);
				std::vector< float > fractions(width);

				for ( size_t x = 0; x < width; ++x )
				{
					const auto position = static_cast< float >(x) * scaleX;
					const auto floorPosition = std::floor(position);

					columns0[x] = std::min(static_cast< size_t >(floorPosition), static_cast< size_t >(source.width() - 1)) * channels;
					columns1[x] = std::min(static_cast< size_t >(std::ceil(position)), static_cast< size_t >(source.width() - 1)) * channels;
					fractions[x] = position - floorPosition;
				}

				forEachIndex(threadPool, height, [&] (size_t y) {
					const auto position = static_cast< float >(y) * scaleY;
					const auto floorPosition = std::floor(position);
					const auto fractionY = position - floorPosition;
					const auto * row0 = source.row(std::min(static_cast< dimension_t >(floorPosition), source.height() - 1));
					const auto * row1 = source.row(std::min(static_cast< dimension_t >(std::ceil(position)), source.height() - 1));
					auto * target = output.row(static_cast< dimension_t >(y));

					for ( size_t x = 0; x < width; ++x )
					{
						const auto fractionX = fractions[x];

						for ( size_t channel = 0; channel < channels; ++channel )
						{
							const auto a = static_cast< float >(row0[columns0[x] + channel]);
							const auto b = static_cast< float >(row0[columns1[x] + channel]);
							const auto c = static_cast< float >(row1[columns0[x] + channel]);
							const auto d = static_cast< float >(row1[columns1[x] + channel]);
							const auto top = a + (b - a) * fractionX;
							const auto bottom = c + (d - c) * fractionX;

							target[x * channels + channel] = static_cast< uint8_t >(top + (bottom - top) * fractionY);
						}
					}
				});
			}

			/**
			 * @brief Catmull-Rom resize into an output already initialised to width × height in the source's mode.
			 * @note Neighbours outside the source read as opaque black.
			 */
			static void
			resizeCubic (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				const auto scaleX = static_cast< float >(source.width() - 1) / static_cast< float >(width);
				const auto scaleY = static_cast< float >(source.height() - 1) / static_cast< float >(height);
				const auto channels = source.channelCount();
				const bool hasAlpha = source.channelMode() == ChannelMode::GrayscaleAlpha || source.channelMode() == ChannelMode::RGBA;
				const auto sourceWidth = static_cast< int64_t >(source.width());
				const auto sourceHeight = static_cast< int64_t >(source.height());

				/* Columns, their weights and whether they lie inside the source are the same for every row. */
				struct Column
				{
					std::array< size_t, 4 > offsets{};
					std::array< bool, 4 > inside{};
					std::array< float, 4 > weights{};
				};

				std::vector< Column > columns(width);

				for ( size_t x = 0; x < width; ++x )
				{
					const auto position = static_cast< float >(x) * scaleX;
					const auto first = static_cast< int64_t >(std::floor(position));
					auto & column = columns[x];

					column.weights = catmullRomWeights(position - static_cast< float >(first));

					for ( int64_t k = 0; k < 4; ++k )
					{
						const auto index = first - 1 + k;
						const auto slot = static_cast< size_t >(k);

						column.inside[slot] = index >= 0 && index < sourceWidth;
						column.offsets[slot] = column.inside[slot] ? static_cast< size_t >(index) * channels : 0;
					}
				}

				forEachIndex(threadPool, height, [&] (size_t y) {
					const auto positionY = static_cast< float >(y) * scaleY;
					const auto rowY = static_cast< int64_t >(std::floor(positionY));
					const auto weightsY = catmullRomWeights(positionY - static_cast< float >(rowY));
					const uint8_t * rows[4];

					for ( int64_t j = 0; j < 4; ++j )
					{
						const auto index = rowY - 1 + j;

						rows[j] = index >= 0 && index < sourceHeight ? source.row(static_cast< dimension_t >(index)) : nullptr;
					}

					auto * target = output.row(static_cast< dimension_t >(y));

					for ( size_t x = 0; x < width; ++x )
					{
						const auto & column = columns[x];

						for ( size_t channel = 0; channel < channels; ++channel )
						{
							/* Outside the source a neighbour is opaque black. */
							const float outside = hasAlpha && channel == channels - 1 ? 1.0F : 0.0F;
							float value = 0.0F;

							for ( size_t j = 0; j < 4; ++j )
							{
								float horizontal = 0.0F;

								for ( size_t k = 0; k < 4; ++k )
								{
									const auto sample = rows[j] != nullptr && column.inside[k] ? static_cast< float >(rows[j][column.offsets[k] + channel]) / 255.0F : outside;

									horizontal += column.weights[k] * sample;
								}

								value += weightsY[j] * horizontal;
							}

							target[x * channels + channel] = toByte(value * 255.0F + 0.5F);
						}
					}
				});
			}

			/**
			 * @brief Bicubic resampling with pixel-centre alignment; edges clamp, or wrap for tiling textures.
			 * @return False for an invalid source, a zero size, or an output that cannot be initialised.
			 */
			static bool
			resampleTexture (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, bool wrap, ThreadPool * threadPool = nullptr)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !source.isValid() || width == 0 || height == 0 || &output == &source )
				{
					return false;
				}

				if ( !output.initialize(width, height, source.channelMode()) )
				{
					return false;
				}

				const auto scaleX = static_cast< double >(source.width()) / static_cast< double >(width);
				const auto scaleY = static_cast< double >(source.height()) / static_cast< double >(height);
				const auto channels = source.channelCount();

				const auto mapIndex = [wrap] (int64_t index, int64_t size) -> size_t {
					if ( wrap )
					{
						return static_cast< size_t >(((index % size) + size) % size);
					}

					return static_cast< size_t >(std::clamp< int64_t >(index, 0, size - 1));
				};

				/* Columns and weights are the same for every row. */
				std::vector< std::array< size_t, 4 > > columns(width);
				std::vector< std::array< float, 4 > > weightsX(width);

				for ( size_t x = 0; x < width; ++x )
				{
					const auto position = (static_cast< double >(x) + 0.5) * scaleX - 0.5;
					const auto column = static_cast< int64_t >(std::floor(position));

					weightsX[x] = catmullRomWeights(static_cast< float >(position - static_cast< double >(column)));

					for ( int64_t k = 0; k < 4; ++k )
					{
						columns[x][static_cast< size_t >(k)] = mapIndex(column - 1 + k, source.width()) * channels;
					}
				}

				forEachIndex(threadPool, height, [&] (size_t y) {
					const auto position = (static_cast< double >(y) + 0.5) * scaleY - 0.5;
					const auto rowIndex = static_cast< int64_t >(std::floor(position));
					const auto weightsY = catmullRomWeights(static_cast< float >(position - static_cast< double >(rowIndex)));
					const uint8_t * rows[4];

					for ( int64_t k = 0; k < 4; ++k )
					{
						rows[k] = source.row(static_cast< dimension_t >(mapIndex(rowIndex - 1 + k, source.height())));
					}

					auto * target = output.row(static_cast< dimension_t >(y));

					for ( size_t x = 0; x < width; ++x )
					{
						const auto & columnOffsets = columns[x];
						const auto & weights = weightsX[x];

						for ( size_t channel = 0; channel < channels; ++channel )
						{
							float value = 0.0F;

							for ( size_t j = 0; j < 4; ++j )
							{
								const auto * row = rows[j];
								const auto horizontal =
									weights[0] * (static_cast< float >(row[columnOffsets[0] + channel]) / 255.0F) +
									weights[1] * (static_cast< float >(row[columnOffsets[1] + channel]) / 255.0F) +
									weights[2] * (static_cast< float >(row[columnOffsets[2] + channel]) / 255.0F) +
									weights[3] * (static_cast< float >(row[columnOffsets[3] + channel]) / 255.0F);

								value += weightsY[j] * horizontal;
							}

							target[x * channels + channel] = toByte(value * 255.0F + 0.5F);
						}
					}
				});

				output.markEverythingUpdated();

				return true;
			}

			/**
			 * @brief Separable reduction with a box or Kaiser-windowed sinc kernel, optionally in linear light for sRGB colour channels.
			 * @return False for an invalid source, a zero size, a size larger than the source, or an output that cannot be initialised.
			 * @note Runs on the calling thread.
			 */
			static bool
			downsample (const PixmapType & source, dimension_t width, dimension_t height, PixmapType & output, ReductionFilter filter, bool sRGB)
			requires (std::is_same_v< data_t, uint8_t >)
			{
				if ( !source.isValid() || width == 0 || height == 0 || width > source.width() || height > source.height() )
				{
					return false;
				}

				if ( width == source.width() && height == source.height() )
				{
					if ( &output != &source )
					{
						output = source;
					}

					return true;
				}

				if ( &output == &source )
				{
					return false;
				}

				const ReductionKernel horizontal{source.width(), width, filter};
				const ReductionKernel vertical{source.height(), height, filter};

				if ( horizontal.isEmpty() || vertical.isEmpty() || !output.initialize(width, height, source.channelMode()) )
				{
					return false;
				}

				const auto channels = source.channelCount();
				const bool hasAlpha = source.channelMode() == ChannelMode::GrayscaleAlpha || source.channelMode() == ChannelMode::RGBA;
				const size_t sRGBChannels = sRGB ? (hasAlpha ? channels - 1 : channels) : 0;
				const auto * decodeTable = sRGBChannels > 0 ? sRGBByteDecodeTable() : nullptr;

				const auto sourceRowElements = source.rowElementCount();
				const auto filteredElements = static_cast< size_t >(width) * channels;
				const auto footprint = vertical.maximumFootprint;

				std::vector< float > decoded(sourceRowElements);
				std::vector< float > cache(footprint * filteredElements);
				std::vector< size_t > cachedRows(footprint, SIZE_MAX);
				std::vector< float > accumulator(filteredElements);

				const auto filteredRow = [&] (size_t sourceRow) -> const float * {
					const auto slot = sourceRow % footprint;
					auto * destination = cache.data() + slot * filteredElements;

					if ( cachedRows[slot] == sourceRow )
					{
						return destination;
					}

					const auto * input = source.row(static_cast< dimension_t >(sourceRow));

					for ( size_t index = 0; index < sourceRowElements; ++index )
					{
						decoded[index] = index % channels < sRGBChannels ? decodeTable[input[index]] : static_cast< float >(input[index]);
					}

					for ( size_t target = 0; target < width; ++target )
					{
						float * out = destination + target * channels;

						std::fill(out, out + channels, 0.0F);

						for ( auto tap = horizontal.targetStarts[target]; tap < horizontal.targetStarts[target + 1]; ++tap )
						{
							const auto & entry = horizontal.taps[tap];
							const float * in = decoded.data() + entry.index * channels;

							for ( size_t channel = 0; channel < channels; ++channel )
							{
								out[channel] += entry.weight * in[channel];
							}
						}
					}

					cachedRows[slot] = sourceRow;

					return destination;
				};

				for ( size_t target = 0; target < height; ++target )
				{
					std::fill(accumulator.begin(), accumulator.end(), 0.0F);

					for ( auto tap = vertical.targetStarts[target]; tap < vertical.targetStarts[target + 1]; ++tap )
					{
						const auto & entry = vertical.taps[tap];
						const auto * row = filteredRow(entry.index);

						for ( size_t index = 0; index < filteredElements; ++index )
						{
							accumulator[index] += entry.weight * row[index];
						}
					}

					auto * out = output.row(static_cast< dimension_t >(target));

					for ( size_t index = 0; index < filteredElements; ++index )
					{
						if ( index % channels < sRGBChannels )
						{
							out[index] = linearToSRGBByte(accumulator[index]);
						}
						else
						{
							out[index] = static_cast< uint8_t >(std::clamp(std::round(accumulator[index]), 0.0F, 255.0F));
						}
					}
				}

				output.markEverythingUpdated();

				return true;
			}

		private:

			/** @brief The four Catmull-Rom weights of samples p0 to p3 at fraction t. */
			[[nodiscard]]
			static std::array< float, 4 >
			catmullRomWeights (float t) noexcept
			{
				const auto t2 = t * t;
				const auto t3 = t2 * t;

				return {
					0.5F * (-t + 2.0F * t2 - t3),
					0.5F * (2.0F - 5.0F * t2 + 3.0F * t3),
					0.5F * (t + 4.0F * t2 - 3.0F * t3),
					0.5F * (-t2 + t3)
				};
			}

			/** @brief Clamps to [0, 255] and truncates. */
			[[nodiscard]]
			static uint8_t
			toByte (float value) noexcept
			{
				if ( !(value > 0.0F) )
				{
					return 0;
				}

				return value >= 255.0F ? uint8_t{255} : static_cast< uint8_t >(value);
			}

			/** @brief Calls the body for every index of [0, count), on the pool (grain 1, the caller helping) when there is one. */
			template< typename body_t >
			static void
			forEachIndex (ThreadPool * threadPool, size_t count, body_t && body)
			{
				if ( threadPool != nullptr )
				{
					threadPool->parallelFor(size_t{0}, count, body, size_t{1});

					return;
				}

				for ( size_t index = 0; index < count; ++index )
				{
					body(index);
				}
			}

			/** @brief The conversion result that needs no work: empty for an invalid source, a copy of a source already in the mode. */
			[[nodiscard]]
			static std::optional< PixmapType >
			unconverted (const PixmapType & source, ChannelMode mode)
			{
				if ( !source.isValid() )
				{
					return PixmapType{};
				}

				if ( source.channelMode() == mode )
				{
					return source;
				}

				return std::nullopt;
			}
	};
}
