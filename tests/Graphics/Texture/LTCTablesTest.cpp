#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/LTCTables.hpp"
#include "Graphics/PlaceholderTextures.hpp"
#include "Support/ComputeReadback.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/TraceCapture.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/Sync/BufferMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Texel = std::array< double, 4 >;
		using Vec3 = std::array< double, 3 >;

		constexpr double Pi{3.14159265358979323846};

		Texel
		texelOf (const std::array< uint16_t, LTC::TableTexels * 4 > & table, size_t column, size_t row)
		{
			const size_t index = (row * LTC::TableSize + column) * 4;

			return {Tests::halfToFloat(table[index]), Tests::halfToFloat(table[index + 1]), Tests::halfToFloat(table[index + 2]), Tests::halfToFloat(table[index + 3])};
		}

		double dot (const Vec3 & a, const Vec3 & b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

		Vec3
		normalized (const Vec3 & v)
		{
			const double length = std::sqrt(dot(v, v));

			return {v[0] / length, v[1] / length, v[2] / length};
		}

		/* The incidence of a row: sqrt(1 - cos theta) = row / 63, theta at most 1.57 rad. */
		Vec3
		viewOfRow (size_t row)
		{
			const double x = static_cast< double >(row) / 63.0;
			const double theta = std::min(1.57, std::acos(1.0 - x * x));

			return {std::sin(theta), 0.0, std::cos(theta)};
		}

		/* GGX × cos(L) with height-correlated Smith masking-shadowing, alpha = roughness². */
		double
		brdfCosine (const Vec3 & V, const Vec3 & L, double alpha)
		{
			if ( L[2] <= 0.0 || V[2] <= 0.0 )
			{
				return 0.0;
			}

			const auto lambda = [alpha] (double c) { return c >= 1.0 ? 0.0 : 0.5 * (-1.0 + std::sqrt(1.0 + alpha * alpha * (1.0 - c * c) / (c * c))); };
			const auto H = normalized({V[0] + L[0], V[1] + L[1], V[2] + L[2]});
			const double c2 = H[2] * H[2];
			const double d = c2 * (alpha * alpha - 1.0) + 1.0;
			const double D = alpha * alpha / (Pi * d * d);

			return D / (1.0 + lambda(V[2]) + lambda(L[2])) / (4.0 * V[2]);
		}

		/* A sum over the sphere by a fine latitude-longitude grid: f(direction) × solid angle. */
		template< typename function_t >
		double
		sphereSum (const function_t & integrand)
		{
			constexpr uint32_t Rows{720};
			constexpr uint32_t Columns{720};
			double sum = 0.0;

			for ( uint32_t i = 0; i < Rows; ++i )
			{
				const double theta = (i + 0.5) * Pi / Rows;

				for ( uint32_t j = 0; j < Columns; ++j )
				{
					const double phi = (j + 0.5) * 2.0 * Pi / Columns;

					sum += integrand(Vec3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)}) * std::sin(theta) * (Pi / Rows) * (2.0 * Pi / Columns);
				}
			}

			return sum;
		}

		/* The density of the texel's linearly transformed cosine at L: D_o(Minv L / |Minv L|) |det Minv| / |Minv L|³. */
		double
		ltcDensity (const Texel & matrix, const Vec3 & L)
		{
			const auto & [a, b, c, d] = matrix;
			/* Columns (a, 0, b), (0, 1, 0), (c, 0, d). */
			const Vec3 transformed{a * L[0] + c * L[2], L[1], b * L[0] + d * L[2]};
			const double length = std::sqrt(dot(transformed, transformed));
			const double determinant = std::abs(a * d - b * c);

			return std::max(transformed[2] / length, 0.0) / Pi * determinant / (length * length * length);
		}

		struct Quoted
		{
			const char * what;
			size_t column;
			size_t row;
			Texel value;
			double tolerance;
		};
	}

	TEST(LTCTablesTest, TheTablesHoldTheGGXFitAtItsKnownTexels)
	{
		/* The values the published GGX fit is known for: its first row, its grazing smooth corner and its roughest texels. */
		const std::vector< Quoted > matrix{
			{"smooth, normal", 0, 0, {1.0, 0.0, 0.0, 2.0e-5}, 1e-6},
			{"roughness 1/63, normal", 1, 0, {1.0, 0.0, 0.0, 5.04e-4}, 2e-6},
			{"roughness 2/63, normal", 2, 0, {1.0, 0.0, 0.0, 2.016e-3}, 4e-6},
			{"roughness 3/63, normal", 3, 0, {1.0, 0.0, 0.0, 4.536e-3}, 8e-6},
			{"smooth, second row", 0, 1, {0.9995, -4.8e-7, 0.02245, 2.0e-5}, 2e-4},
			{"roughest, grazing", 63, 63, {0.9966, -0.0808, 0.0489, 1.657}, 0.03},
		};

		for ( const auto & [what, column, row, value, tolerance] : matrix )
		{
			const auto texel = texelOf(LTC::MatrixTable, column, row);

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				EXPECT_NEAR(texel[channel], value[channel], tolerance) << what << ", channel " << channel;
			}
		}

		const std::vector< Quoted > amplitude{
			{"smooth, normal", 0, 0, {1.0, 0.0, 0.0, 0.0}, 1e-4},
			{"roughest, normal", 63, 0, {0.3069, 3.4e-5, 0.0, 1.0}, 1e-3},
			{"smooth, grazing", 0, 63, {1.0, 0.9956, 0.0, 0.0}, 1e-3},
		};

		for ( const auto & [what, column, row, value, tolerance] : amplitude )
		{
			const auto texel = texelOf(LTC::AmplitudeTable, column, row);

			for ( size_t channel = 0; channel < 4; ++channel )
			{
				EXPECT_NEAR(texel[channel], value[channel], tolerance) << what << ", channel " << channel;
			}
		}

		/* Ranges over every texel: amplitudes within the albedo's bounds, z always 0, w a fraction. */
		std::array< double, 4 > lowest{1e9, 1e9, 1e9, 1e9};
		std::array< double, 4 > highest{-1e9, -1e9, -1e9, -1e9};

		for ( size_t row = 0; row < LTC::TableSize; ++row )
		{
			for ( size_t column = 0; column < LTC::TableSize; ++column )
			{
				const auto texel = texelOf(LTC::AmplitudeTable, column, row);

				for ( size_t channel = 0; channel < 4; ++channel )
				{
					ASSERT_TRUE(std::isfinite(texel[channel])) << column << ", " << row;
					lowest[channel] = std::min(lowest[channel], texel[channel]);
					highest[channel] = std::max(highest[channel], texel[channel]);
				}

				/* The Fresnel-weighted part never exceeds the whole. */
				EXPECT_LE(texel[1], texel[0] + 1e-3) << column << ", " << row;

				const auto inverse = texelOf(LTC::MatrixTable, column, row);
				EXPECT_GT(inverse[0] * inverse[3] - inverse[1] * inverse[2], 0.0) << "invertible at " << column << ", " << row;
			}
		}

		EXPECT_NEAR(lowest[0], 0.3069, 1e-3);
		EXPECT_NEAR(highest[0], 1.0, 1e-3);
		EXPECT_NEAR(lowest[1], 0.0, 1e-4);
		EXPECT_NEAR(highest[1], 0.9956, 1e-3);
		EXPECT_EQ(lowest[2], 0.0);
		EXPECT_EQ(highest[2], 0.0);
		EXPECT_GE(lowest[3], 0.0);
		EXPECT_LE(highest[3], 1.0);
	}

	TEST(LTCTablesTest, EachTexelIsTheGGXLobeItStandsFor)
	{
		/* Independent of the fit: the amplitudes are the BRDF's integrals, and the transformed cosine covers the same
		 * directions as the BRDF lobe it replaces (their normalised difference stays small). */
		double worstDistance = 0.0;

		for ( const auto & [column, row] : {std::pair{16UL, 0UL}, std::pair{32UL, 20UL}, std::pair{48UL, 40UL}, std::pair{63UL, 10UL}, std::pair{24UL, 50UL}, std::pair{63UL, 63UL}} )
		{
			const double roughness = column / 63.0;
			const double alpha = std::max(roughness * roughness, 1e-5);
			const auto V = viewOfRow(row);
			const auto matrix = texelOf(LTC::MatrixTable, column, row);
			const auto amplitude = texelOf(LTC::AmplitudeTable, column, row);

			const double albedo = sphereSum([&] (const Vec3 & L) { return brdfCosine(V, L, alpha); });
			const double fresnel = sphereSum([&] (const Vec3 & L) {
				const auto H = normalized({V[0] + L[0], V[1] + L[1], V[2] + L[2]});

				return brdfCosine(V, L, alpha) * std::pow(1.0 - std::max(dot(V, H), 0.0), 5.0);
			});

			/* At the grazing row the fit's own estimate (1,024 samples of the normals, weights growing as 1 / N.V) is
			 * coarse, as in the published tables: only the lobe is compared there. */
			if ( row < 60 )
			{
				EXPECT_NEAR(amplitude[0], albedo, 0.01 + albedo * 0.02) << "albedo at " << column << ", " << row;
				EXPECT_NEAR(amplitude[1], fresnel, 0.01 + fresnel * 0.05) << "Fresnel part at " << column << ", " << row;
			}

			/* The transformed cosine is a distribution: it integrates to 1 over the sphere. */
			EXPECT_NEAR(sphereSum([&matrix] (const Vec3 & L) { return ltcDensity(matrix, L); }), 1.0, 0.01) << column << ", " << row;

			const double distance = 0.5 * sphereSum([&] (const Vec3 & L) { return std::abs(brdfCosine(V, L, alpha) / albedo - ltcDensity(matrix, L)); });
			worstDistance = std::max(worstDistance, distance);
			EXPECT_LT(distance, 0.17) << "lobe at " << column << ", " << row;
		}

		std::cout << "[ LTC ] largest distance between a lobe and its cosine: " << worstDistance << "\n";
	}

	TEST(LTCTablesTest, TheSphereScaleIsTheHorizonClippedShareOfACap)
	{
		for ( size_t row = 0; row < LTC::TableSize; ++row )
		{
			/* A sphere straight up is never clipped; one straight down is always hidden. */
			EXPECT_NEAR(texelOf(LTC::AmplitudeTable, 63, row)[3], 1.0, 2e-3) << row;
			EXPECT_NEAR(texelOf(LTC::AmplitudeTable, 0, row)[3], 0.0, 2e-3) << row;

			/* The higher its centre, the more of a sphere is seen. */
			for ( size_t column = 1; column < LTC::TableSize; ++column )
			{
				EXPECT_GE(texelOf(LTC::AmplitudeTable, column, row)[3] + 1e-3, texelOf(LTC::AmplitudeTable, column - 1, row)[3]) << column << ", " << row;
			}
		}

		/* A cap as large as a hemisphere, centred on the horizon: its part above the horizon, by quadrature, over π. */
		const double expected = sphereSum([] (const Vec3 & L) { return L[0] > 0.0 && L[2] > 0.0 ? L[2] : 0.0; }) / Pi;
		const double column = 31.5;
		const double interpolated = 0.5 * (texelOf(LTC::AmplitudeTable, 31, 63)[3] + texelOf(LTC::AmplitudeTable, 32, 63)[3]);
		EXPECT_NEAR(interpolated, expected, 0.02) << "column " << column;
	}

	namespace
	{
		/* Reads a 2D-array texture through its own sampler at (u, v, layer) points, into floats, on the device. */
		class LTCTextureTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					ASSERT_TRUE(m_harness.start());
				}

				void
				TearDown () override
				{
					if ( m_harness.renderer().device() != nullptr )
					{
						m_harness.renderer().device()->waitIdle("LTCTextureTest");
					}

					m_harness.renderer().clearDefaultResources();
				}

				std::vector< float >
				sample (const Vulkan::TextureInterface & texture, const std::vector< std::array< float, 3 > > & points)
				{
					const auto & device = m_harness.renderer().device();
					std::string list;

					for ( const auto & [u, v, layer] : points )
					{
						list += (list.empty() ? "" : ", ") + std::string{"vec3("} + std::to_string(u) + ", " + std::to_string(v) + ", " + std::to_string(layer) + ")";
					}

					const auto count = points.size();
					const std::string source = "#version 450\nlayout(local_size_x = 1) in;\n"
						"layout(set = 0, binding = 0) uniform sampler2DArray tables;\n"
						"layout(set = 0, binding = 1) buffer Output { vec4 values[]; };\n"
						"const vec3 Points[" + std::to_string(count) + "] = vec3[](" + list + ");\n"
						"void main () { values[gl_GlobalInvocationID.x] = textureLod(tables, Points[gl_GlobalInvocationID.x], 0.0); }\n";

					std::vector< float > values;

					for ( const auto & value : Tests::runComputeToVectors(device, source, count, &texture) )
					{
						values.insert(values.end(), value.begin(), value.end());
					}

					return values;
				}

				Tests::RendererHarness m_harness{{"--window-less"}};
				Tests::TraceCapture m_traces;
		};
	}

	TEST_F(LTCTextureTest, TheRendererUploadsBothTablesAsLayersOfOneArray)
	{
		auto & renderer = m_harness.renderer();
		renderer.createDefaultResources(m_harness.resources());

		const auto & texture = renderer.ltcTexture();
		ASSERT_NE(texture, nullptr);
		ASSERT_TRUE(texture->isCreated());
		EXPECT_FALSE(m_traces.anyContains("LTC tables texture"));

		const auto & image = *texture->image();
		EXPECT_EQ(image.format(), VK_FORMAT_R16G16B16A16_SFLOAT);
		EXPECT_EQ(image.width(), 64U);
		EXPECT_EQ(image.height(), 64U);
		EXPECT_EQ(image.arrayLayers(), 2U);
		EXPECT_EQ(image.mipLevels(), 1U);
		EXPECT_EQ(image.usage(), VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT});
		EXPECT_EQ(texture->type(), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
		EXPECT_EQ(texture->imageView()->createInfo().subresourceRange.layerCount, 2U);
		EXPECT_EQ(texture->dimensions(), 2U);
		EXPECT_FALSE(texture->isCubemapTexture());
		EXPECT_FALSE(texture->request3DTextureCoordinates());

		const auto & sampler = texture->sampler()->createInfo();
		EXPECT_EQ(sampler.magFilter, VK_FILTER_LINEAR);
		EXPECT_EQ(sampler.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
		EXPECT_EQ(sampler.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
		EXPECT_EQ(sampler.maxLod, 0.0F);

		/* Texel centres read the tables exactly, as the shading addresses them: u = roughness × 63/64 + 0.5/64. */
		const auto coordinate = [] (size_t index) { return static_cast< float >((index + 0.5) / 64.0); };
		std::vector< std::array< float, 3 > > points;
		std::vector< Texel > expected;

		for ( const auto & [column, row] : {std::pair{0UL, 0UL}, std::pair{63UL, 63UL}, std::pair{63UL, 0UL}, std::pair{0UL, 63UL}, std::pair{17UL, 42UL}} )
		{
			points.push_back({coordinate(column), coordinate(row), 0.0F});
			expected.push_back(texelOf(LTC::MatrixTable, column, row));
			points.push_back({coordinate(column), coordinate(row), 1.0F});
			expected.push_back(texelOf(LTC::AmplitudeTable, column, row));
		}

		const auto values = this->sample(*texture, points);
		ASSERT_EQ(values.size(), points.size() * 4);

		for ( size_t index = 0; index < points.size(); ++index )
		{
			for ( size_t channel = 0; channel < 4; ++channel )
			{
				EXPECT_NEAR(values[index * 4 + channel], expected[index][channel], std::abs(expected[index][channel]) * 1e-3 + 1e-7) << "point " << index << ", channel " << channel;
			}
		}

		/* The corner both tables share: (1, 0, 0, 2e-5) and (1, 0, 0, 0). */
		EXPECT_NEAR(values[3], 2.0e-5F, 1e-7F);
		EXPECT_EQ(values[4], 1.0F);
		EXPECT_EQ(values[7], 0.0F);

		/* A second creation makes nothing new; destroy leaves it not created. */
		const auto kept = texture->image();
		EXPECT_TRUE(texture->create(renderer));
		EXPECT_EQ(texture->image(), kept);

		LTCTexture neverCreated;
		neverCreated.destroy();
		EXPECT_FALSE(neverCreated.isCreated());
		EXPECT_EQ(neverCreated.image(), nullptr);
	}
}
