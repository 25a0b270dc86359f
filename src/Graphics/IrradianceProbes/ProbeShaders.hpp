#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Ovl::Graphics::IrradianceProbes
{
	/** @brief The interior texels of an irradiance tile and of a distance tile (each tile adds a one-texel border). */
	constexpr uint32_t IrradianceTexels{8};
	constexpr uint32_t DistanceTexels{16};
	/** @brief The size of the std140 parameter block `IrradianceProbeParams`. */
	constexpr uint32_t ParameterBlockBytes{192};

	/** @brief The compute pipelines' names. */
	constexpr const char * TraceProgramName{"IrradianceProbe_Trace_CS"};
	constexpr const char * BlendIrradianceProgramName{"IrradianceProbe_BlendIrradiance_CS"};
	constexpr const char * BlendDistanceProgramName{"IrradianceProbe_BlendDistance_CS"};
	constexpr const char * BorderIrradianceProgramName{"IrradianceProbe_BorderIrradiance_CS"};
	constexpr const char * BorderDistanceProgramName{"IrradianceProbe_BorderDistance_CS"};

	/**
	 * @brief The probe block every program and reader includes, declared on descriptor set @p set: the parameter block
	 * (binding 3), the two atlas samplers (4, 5), the indexing and octahedral helpers and the query `probeIrradiance`,
	 * which answers E/π. Pure text: any thread.
	 */
	[[nodiscard]]
	std::string probeBlockGLSL (uint32_t set);

	/**
	 * @brief The octahedral mapping the atlases use (Cigolle et al.): `probeOctEncode` of a direction into [−1, 1]² (the
	 * L1 projection, the lower half folded with sign(0) = +1), `probeOctDecode` back, and `probeSignNotZero`. Pure text
	 * without a declaration, part of probeBlockGLSL(); a program that needs only the mapping includes this.
	 */
	[[nodiscard]]
	const std::string & probeOctahedralGLSL () noexcept;

	/**
	 * @brief The compute-only helpers `probeLinearGroup`, the linear work group rebuilt from a dispatch split over x and
	 * y (y × groups along x + x), and `probeGroupInVolume`, false for the groups past the last probe.
	 */
	[[nodiscard]]
	const std::string & probeLinearGroupGLSL () noexcept;

	/** @brief The trace program: one invocation per ray, ray queries against set 0, the bindless set 1, the volume's set 2. */
	[[nodiscard]]
	std::string traceComputeShader ();

	/** @brief The irradiance blend: 8 × 8 invocations per probe folding the rays into the `rgba16f` atlas with hysteresis. */
	[[nodiscard]]
	std::string blendIrradianceComputeShader ();

	/** @brief The distance blend: 16 × 16 invocations per probe folding (d, d²) into the `rg16f` atlas. */
	[[nodiscard]]
	std::string blendDistanceComputeShader ();

	/**
	 * @brief A border program: @p atlasDeclaration declares the `image2DArray atlas` on set 0, @p texels the tile's
	 * interior; every border texel copies its mirrored interior texel.
	 */
	[[nodiscard]]
	std::string probeBorderComputeShader (std::string_view atlasDeclaration, uint32_t texels);

	/** @brief The border program of the irradiance atlas (binding 1, `rgba16f`, 8 texels). */
	[[nodiscard]]
	std::string borderIrradianceComputeShader ();

	/** @brief The border program of the distance atlas (binding 2, `rg16f`, 16 texels). */
	[[nodiscard]]
	std::string borderDistanceComputeShader ();
}
