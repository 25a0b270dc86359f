#include "ColorGrading.hpp"

#include <algorithm>
#include <cmath>

#include "CheckedParameter.hpp"
#include "Graphics/Effects/DirectEffectCode.hpp"

namespace Ovl::Graphics::Effects::Style
{
	namespace
	{
		/* The normalised green and blue of the Planckian locus at 6500 K, which the white balance divides by. */
		constexpr float NeutralGreen{0.9435579F};
		constexpr float NeutralBlue{0.99275506F};
	}

	std::array< float, 3 >
	ColorGrading::whiteBalanceMultipliers (float temperature, float tint) noexcept
	{
		const auto kelvin = std::clamp(temperature, MinimumTemperature, MaximumTemperature);
		const auto u = 1000.0F / kelvin;

		/* The chromaticity of the Planckian locus (the cubic approximation of Kim et al.). */
		const auto x = kelvin <= 4000.0F
			? -0.2661239F * u * u * u - 0.2343589F * u * u + 0.8776956F * u + 0.17991F
			: -3.0258469F * u * u * u + 2.1070378F * u * u + 0.2226347F * u + 0.24039F;

		float y;

		if ( kelvin <= 2222.0F )
		{
			y = -1.1063814F * x * x * x - 1.3481102F * x * x + 2.1855583F * x - 0.20219684F;
		}
		else if ( kelvin <= 4000.0F )
		{
			y = -0.9549476F * x * x * x - 1.3741859F * x * x + 2.0913701F * x - 0.16748866F;
		}
		else
		{
			y = 3.081758F * x * x * x - 5.8733869F * x * x + 3.7511299F * x - 0.37001482F;
		}

		/* XYZ at Y = 1, to linear sRGB (D65). */
		const auto X = x / y;
		const auto Z = (1.0F - x - y) / y;
		std::array< float, 3 > rgb{
			std::max(3.2404542F * X - 1.5371385F - 0.4985314F * Z, 0.0F),
			std::max(-0.969266F * X + 1.8760108F + 0.041556F * Z, 0.0F),
			std::max(0.0556434F * X - 0.2040259F + 1.0572252F * Z, 0.0F)
		};

		const auto maximum = std::max({rgb[0], rgb[1], rgb[2]});
		const auto divisor = maximum > 0.0F ? maximum : 1.0F;

		rgb[0] /= divisor;
		rgb[1] /= divisor * NeutralGreen;
		rgb[2] /= divisor * NeutralBlue;
		rgb[1] *= std::pow(2.0F, -tint);

		const auto luminance = std::max(0.2126F * rgb[0] + 0.7152F * rgb[1] + 0.0722F * rgb[2], 1e-6F);

		return {rgb[0] / luminance, rgb[1] / luminance, rgb[2] / luminance};
	}

	bool
	ColorGrading::setSaturation (float value)
	{
		return storeChecked(m_saturation, value, value >= 0.0F, ClassId, "Saturation must be >= 0 !");
	}

	bool
	ColorGrading::setContrast (float value)
	{
		return storeChecked(m_contrast, value, value >= 0.0F, ClassId, "Contrast must be >= 0 !");
	}

	bool
	ColorGrading::setGamma (float value)
	{
		return storeChecked(m_gamma, value, value > 0.0F, ClassId, "Gamma must be > 0 !");
	}

	void
	ColorGrading::setWhiteBalance (float temperature, float tint) noexcept
	{
		if ( !std::isnan(temperature) )
		{
			m_temperature = std::clamp(temperature, MinimumTemperature, MaximumTemperature);
		}

		if ( !std::isnan(tint) )
		{
			m_tint = std::clamp(tint, -1.0F, 1.0F);
		}
	}

	bool
	ColorGrading::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		auto code = codeStream();
		code << "vec3 cg_color = ov_Fragment.rgb;\n";

		if ( std::abs(m_temperature - 6500.0F) > 1.0F || std::abs(m_tint) > 0.001F )
		{
			const auto multipliers = whiteBalanceMultipliers(m_temperature, m_tint);

			code << "cg_color = pow(pow(max(cg_color, 0.0), vec3(2.2)) * vec3(" << multipliers[0] << ", " << multipliers[1] << ", " << multipliers[2] << "), vec3(1.0 / 2.2));\n";
		}

		code <<
			"float cg_luma = dot(cg_color, " << LumaWeights << ");\n"
			"cg_color = mix(vec3(cg_luma), cg_color, " << m_saturation << ");\n";

		if ( std::abs(m_hueShift) > 0.001F )
		{
			/* GLSL fills a mat3 column by column: the rows of the two YIQ matrices are written as its columns' components,
			 * so that cg_toYIQ × colour gives Y = 0.299 R + 0.587 G + 0.114 B and the rotation turns I and Q about it. */
			code <<
				"const mat3 cg_toYIQ = mat3(0.299, 0.595716, 0.211456, 0.587, -0.274453, -0.522591, 0.114, -0.321263, 0.311135);\n"
				"const mat3 cg_toRGB = mat3(1.0, 1.0, 1.0, 0.9563, -0.2721, -1.107, 0.6210, -0.6474, 1.7046);\n"
				"vec3 cg_yiq = cg_toYIQ * cg_color;\n"
				"float cg_angle = atan(cg_yiq.z, cg_yiq.y) + " << m_hueShift << ";\n"
				"float cg_chroma = sqrt(cg_yiq.z * cg_yiq.z + cg_yiq.y * cg_yiq.y);\n"
				"cg_color = cg_toRGB * vec3(cg_yiq.x, cg_chroma * cos(cg_angle), cg_chroma * sin(cg_angle));\n";
		}

		/* Above 0.9 the shoulder: 0.9 + 0.1 (1 − exp(−(D − 0.9) / 0.1)); the exponent never positive, so never infinite. */
		code <<
			"vec3 cg_graded = (cg_color - 0.5) * " << m_contrast << " + 0.5 + " << m_brightness << ";\n"
			"cg_graded = min(cg_graded, vec3(0.9)) + 0.1 * (1.0 - exp(-max(cg_graded - 0.9, 0.0) / 0.1));\n"
			"cg_color = max(cg_graded, 0.0);\n";

		if ( std::abs(m_gamma - 1.0F) > 0.001F )
		{
			code << "cg_color = pow(cg_color, vec3(" << 1.0F / m_gamma << "));\n";
		}

		code << "ov_Fragment.rgb = cg_color;";

		appendEffectBlock(fragmentShader, {"Color grading effect."}, code.str());

		return true;
	}
}
